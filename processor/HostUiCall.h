#pragma once
// A call the host makes through the plug-in's VST3 interfaces on its own user-interface thread: a
// program picked through the controller's program parameter, a state loaded into the component. On
// Linux, with no editor open, that thread is not JUCE's message thread (the plug-in runs its own
// until a host attaches its run loop), and a host may run blocks on it too. Without this mark a
// program picked so was reported back only as output values of the next block, which a host may
// pass to the controller and never to its own parameter list (it went on showing the old values
// while the plug-in played and saved the program's), and a state loaded on a thread that had run
// blocks was left to the worker, after the wrapper had read the old values back for the host.
//
// The build's copy of JUCE's VST3 wrapper (cmake/patches/juce_VST3_Wrapper.patch) marks those calls.
// Inside the mark the processor records a bulk change on the calling thread and tells the controller
// of a program's values there; the wrapper tells the host of them as a change of all values when the
// host's call ends (restartComponent with kParamValuesChanged), never as edits: a host records edits
// and plays them back into the plug-in later, over whatever it holds then (Ardour restoring a
// session selects the saved program first, then loads the state, and then played the program's
// stored values over the loaded ones).
#include "modules/ThreadRole.h"

namespace gt
{
using HostUiCall = ThreadMark<role::HostUiCall>;
} // namespace gt
