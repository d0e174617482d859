#pragma once
// The user's folders as the system names them, as bytes. A folder's name need not be UTF-8 (a home
// named in Latin-1, or holding lone continuation bytes), and JUCE's text reads such bytes character
// by character: where it decodes a character to nothing or to fewer bytes than it came from, a
// juce::String made from them is cut short or overruns its buffer (JUCE's own File("~") did, at every
// start). So these are read and joined as bytes, and turned into a juce::File only when JUCE's text
// holds them whole.
#include <juce_core/juce_core.h>

#include <string>

namespace gt::folders
{
// $HOME when it is an absolute path, else the password database's home folder; empty when neither.
std::string homeBytes();
// $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config.
std::string configBytes();
// The documents folder as JUCE's special folder finds it, read on the bytes: XDG_DOCUMENTS_DIR of
// <home>/.config/user-dirs.dirs ("$HOME" replaced) when that names a folder, else <home>/Documents.
std::string documentsBytes();

// True when a juce::String made from these bytes holds exactly them: every character JUCE decodes is
// not zero and is written back in at least as many bytes as it was read from (UTF-8 always is; so
// are Latin-1 names, which JUCE keeps byte for byte).
bool juceTextHolds(const std::string& bytes);
// A juce::File holding exactly these bytes, or juce::File() when juceTextHolds is false.
juce::File heldFile(const std::string& bytes);
// Makes the folder and every missing one above it, on the bytes; true when it is a folder afterwards.
bool makeFolders(const std::string& folder);
} // namespace gt::folders
