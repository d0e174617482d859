#pragma once
// Fake pre- and power-amplifier stages for the amplifier-model tests. The clean channel multiplies
// by 2, the drive channel by -3 (power stages pass through), so the output of a block tells the
// channel weights and the output-fade weights apart. Every stage keeps one plain (non-atomic)
// member that both the block operations and the work operations (settle, re-initialise, apply a
// factor, clear, a new rate) write: ThreadSanitizer reports any moment in which two threads touch a
// stage.
#include "dsp/DspBase.h"
#include "modules/AmpModel.h"

#include <atomic>
#include <thread>

namespace fake
{
struct Counters
{
    std::atomic<int> settleSamples{0};
    std::atomic<int> reinitialised{0};
    std::atomic<int> applied{0};
    std::atomic<int> appliedIndex{-1};
    std::atomic<int> gainUpdates{0};
    std::atomic<int> toneUpdates{0};
    std::atomic<int> masterUpdates{0};
    std::atomic<int> presenceUpdates{0};
    std::atomic<int> blocks{0};
    std::atomic<std::thread::id> settleThread{};
    // While raised, applying a factor waits: a test holds the worker inside its work.
    std::atomic<bool> holdApply{false};
    std::atomic<bool> holding{false}; // a worker waits inside applyOversampling, owning the channel
};

// Holds the worker inside its work (applying a factor) while it lives; released on every exit of
// the test, so a failed assertion cannot leave the worker waiting for ever.
class HoldApply
{
  public:
    explicit HoldApply(Counters& counters) : counters_(counters) { counters_.holdApply.store(true); }
    ~HoldApply() { release(); }
    HoldApply(const HoldApply&) = delete;
    HoldApply& operator=(const HoldApply&) = delete;
    void release()
    {
        counters_.holdApply.store(false);
        counters_.holdApply.notify_all();
    }

  private:
    Counters& counters_;
};

class Stage : public FxModuleBase
{
  public:
    explicit Stage(float factor) : factor_(factor) {}
    void setSampleRate(float rate) override
    {
        touched_ = 0.0;
        FxModuleBase::setSampleRate(rate);
    }
    void clearState() override { touched_ = 0.0; }
    void initialise() override { touched_ = 0.0; }
    void processStereo(float* left, float* right, int numSamples) override
    {
        touched_ += 1.0;
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] *= factor_;
            right[i] *= factor_;
        }
        counters.blocks.fetch_add(1, std::memory_order_relaxed);
    }
    void processMono(float* samples, int numSamples) override
    {
        touched_ += 1.0;
        for (int i = 0; i < numSamples; ++i)
            samples[i] *= factor_;
        counters.blocks.fetch_add(1, std::memory_order_relaxed);
    }
    void processSampleStereo(double& left, double& right)
    {
        touched_ += 1.0;
        left *= factor_;
        right *= factor_;
        counters.settleSamples.fetch_add(1, std::memory_order_relaxed);
        counters.settleThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void setOversamplingIndex(int index) { requested_.store(index, std::memory_order_relaxed); }
    void applyOversampling()
    {
        if (counters.holdApply.load(std::memory_order_acquire))
        {
            counters.holding.store(true, std::memory_order_release);
            counters.holdApply.wait(true, std::memory_order_acquire);
        }
        counters.holding.store(false, std::memory_order_release);
        touched_ = 0.0;
        counters.applied.fetch_add(1, std::memory_order_relaxed);
        counters.appliedIndex.store(requested_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    void reinitialise()
    {
        initialise();
        counters.reinitialised.fetch_add(1, std::memory_order_relaxed);
        applyOversampling();
    }

    Counters counters;

  private:
    const float factor_;
    std::atomic<int> requested_{0};
    double touched_ = 0.0;
};

class PreAmp : public Stage
{
  public:
    using Stage::Stage;
    void setGain(float) {}
    void setLow(float) {}
    void setMid(float) {}
    void setHigh(float) {}
    void setMaster(float) {}
    void updateGainStage() { counters.gainUpdates.fetch_add(1); }
    void updateToneStack() { counters.toneUpdates.fetch_add(1); }
    void updateMasterStage() { counters.masterUpdates.fetch_add(1); }
};

class PowerAmp : public Stage
{
  public:
    PowerAmp() : Stage(1.0f) {}
    void setPresence(float) {}
    void setBias(float) {}
    void setSag(float) {}
    void updatePresenceStage() { counters.presenceUpdates.fetch_add(1); }
};

class CleanPre : public PreAmp
{
  public:
    CleanPre() : PreAmp(2.0f) {}
};
class DrivePre : public PreAmp
{
  public:
    DrivePre() : PreAmp(-3.0f) {}
};

struct NoTables
{
};

template <bool MasterStage> struct Variant
{
    using CleanPreAmp = CleanPre;
    using DrivePreAmp = DrivePre;
    using CleanPowerAmp = PowerAmp;
    using DrivePowerAmp = PowerAmp;
    using Tables = NoTables;
    static constexpr const char* kName = MasterStage ? "FakeWithMasterStage" : "Fake";
    static constexpr bool kHasMasterStage = MasterStage;
    static void lend(Tables&, CleanPre&, PowerAmp&, DrivePre&, PowerAmp&) {}
};

using Model = amp::AmpModel<Variant<false>>;
using ModelWithMasterStage = amp::AmpModel<Variant<true>>;

inline constexpr float kCleanFactor = 2.0f;
inline constexpr float kDriveFactor = -3.0f;
} // namespace fake
