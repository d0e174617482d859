#pragma once
// The record token of the program state (the thread rule is at the top of ProgramState.h).
#include "processor/PluginProcessor.h"

#include "dsp/AtomicWait.h"
#include "modules/ThreadRole.h"

#include <thread>

// Holds the record token for one bulk change. The message thread may wait for it (a record is a few
// microseconds of atomic stores); another thread never waits: it leaves its request instead.
// recordRuns false: the token only keeps the live channel live while one text is stored into it; a
// save made meanwhile need not be made again (a text is copied whole under its lock), and a text set
// in a loop made every concurrent save retry to its limit.
class GlimmerhausenTessarynAudioProcessor::RecordToken
{
  public:
    explicit RecordToken(GlimmerhausenTessarynAudioProcessor& owner, bool mayWait, bool recordRuns = true)
        : owner_(owner), recordRuns_(recordRuns)
    {
        if (Holder::current() == &owner_)
        {
            held_ = true; // nested in a record of this thread (a listener called back into a switch)
            return;
        }
        outermost_ = held_ = owner_.tryTakeRecordToken(recordRuns_);
        while (!held_ && mayWait)
        {
            gt::waitUntil(owner_.recordToken_, [](bool taken) { return !taken; });
            outermost_ = held_ = owner_.tryTakeRecordToken(recordRuns_);
        }
        if (outermost_)
            Holder::set(&owner_);
    }
    ~RecordToken()
    {
        if (!outermost_)
            return;
        Holder::set(nullptr);
        owner_.releaseRecordToken(recordRuns_);
    }
    bool held() const { return held_; }
    // Whether the calling thread holds owner's token (a listener called back inside a record).
    static bool heldHere(const GlimmerhausenTessarynAudioProcessor& owner)
    {
        return Holder::current() == &owner;
    }
    RecordToken(const RecordToken&) = delete;
    RecordToken& operator=(const RecordToken&) = delete;

  private:
    using Holder = gt::ThreadMark<gt::role::RecordTokenHolder, const GlimmerhausenTessarynAudioProcessor*>;
    GlimmerhausenTessarynAudioProcessor& owner_;
    bool recordRuns_;
    bool held_ = false;
    bool outermost_ = false;
};
