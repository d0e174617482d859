#pragma once
// The 12 program slots, each with two channels (A = 0, B = 1) of settings and which one is active.
//
// Thread rule for the program state (the processor is its one owner; Programs.cpp holds the code):
// - The live channel is the active channel of the current program. Its values are the parameter
//   objects' values: every change of a parameter object, from any thread, is stored into the live
//   channel by that thread (lock-free), and a store that raced a bulk change is repeated until the
//   slot and the object agree.
// - A bulk change (program, channel, preset, state) is recorded at once on the calling thread, from
//   any thread, the audio thread included: it takes a record token, changes the slots, the live
//   slot number and the parameter objects with atomic stores, and allocates nothing unless it parses
//   a document. A program or channel switch never waits for the token: a thread that finds it taken
//   leaves its request to the token's holder or the worker. The message thread, and a host thread
//   loading a state document, wait for it (a record holds it briefly). A state handed to the
//   processor inside the audio callback is copied into a buffer allocated up front and parsed and
//   recorded by the worker. Everything after the record is left to the processor's worker: telling
//   the host of the new values (except on the message thread, which tells it at once), re-applying
//   every value to the modules while no block runs, and the follow-ups that arrived meanwhile. On
//   the message thread a bulk change waits for that work; on any other thread it returns at once.
// - The texts (impulse-response path, preset path) are strings: they are copied under a lock that
//   is held only for the copy and that the audio thread never takes.
// - Readers never wait for a bulk change's module work and never write: values are atomics; a
//   saved state that saw a record in progress waits for the record's stores to end and is made
//   again (readBetweenRecords, PatchDocuments.cpp).
#include "processor/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace gt
{
constexpr int kNumPrograms = 12;
constexpr int kNumTextParameters = 1;

struct ChannelState
{
    std::array<std::atomic<float>, kNumParameters> values{}; // normalised 0..1, by parameter index
    std::array<juce::String, kNumTextParameters> texts;      // under the processor's text lock
    juce::String presetPath;                                 // under the processor's text lock
};

struct ProgramState
{
    std::atomic<int> activeChannel{0};
    std::array<ChannelState, 2> channels;

    ChannelState& active() { return channels[activeChannel.load() == 1 ? 1 : 0]; }
};
} // namespace gt
