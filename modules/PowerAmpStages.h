#pragma once
// The six power-amplifier stages: one design that differs by a handful of constants. Per oversampled
// sub-sample: input coupling high-pass, 10 kHz low-pass, subtraction of the negative feedback, the
// driver valve, a second coupling high-pass, the push-pull output pair with sag and bias, the
// feedback tap (scaled by k, shaped by the presence network, high-passed at 30 Hz and subtracted one
// sub-sample later) and a 10 Hz output high-pass. The block output is scaled by the class's gain.
//
// Threads: processStereo / processMono on the audio thread; the knob setters and
// updatePresenceStage on whichever thread changes a parameter (sag and bias are atomics read per
// sub-sample; the presence coefficients arrive at the next block's ramp start); applyOversampling,
// reinitialise, processSampleStereo and the table lending while the model keeps the audio thread
// away.
#include "dsp/DspBase.h"
#include "dsp/OnePoleFilters.h"
#include "dsp/OversamplingFilters.h"
#include "dsp/TableReaders.h"
#include "modules/CircuitStages.h"
#include "modules/StageRunner.h"

#include <atomic>

namespace poweramp
{
// What distinguishes the six classes. Frequencies and gain in single precision, k in double.
struct Constants
{
    float inputHighpassHz;
    float couplingHighpassHz;
    double feedbackFactor;
    float outputGain;
};

enum TableBit : unsigned
{
    kDriver = 1u << 0,
    kPushPull = 1u << 1,
};

template <class Presence, const Constants& C>
class PowerAmpStage : public FxModuleBase, public OversamplingBase2
{
  public:
    PowerAmpStage()
    {
        pushPull_.setBiasOffset(0.0f);
        pushPull_.setBiasRange(80.0f);
        clearState();
        initialise();
    }
    ~PowerAmpStage() override = default;

    // Both bases have reset(); the stage's is clearState, then initialise.
    using FxModuleBase::reset;

    // The base rate to every element; the filters get the oversampled rate in applyOversampling.
    void setSampleRate(float rate) override
    {
        FxModuleBase::setSampleRate(rate);
        inputHighpass_.setSampleRate(rate);
        driver_.setSampleRate(rate);
        couplingHighpass_.setSampleRate(rate);
        feedbackHighpass_.setSampleRate(rate);
        pushPull_.setSampleRate(rate);
        outputHighpass_.setSampleRate(rate);
        lowpass_.setSampleRate(rate);
        presence_.setSampleRate(rate);
        OversamplingBase2::setSampleRate(rate);
    }
    void clearState() override
    {
        feedback_[0] = feedback_[1] = 0.0;
        inputHighpass_.clearState();
        driver_.clearState();
        couplingHighpass_.clearState();
        feedbackHighpass_.clearState();
        pushPull_.clearState();
        presence_.clearState();
        outputHighpass_.clearState();
        lowpass_.clearState();
        OversamplingBase2::clearState();
    }
    // Afterwards the presence network outputs 0 until its next update.
    void initialise() override
    {
        inputHighpass_.initialise();
        driver_.initialise();
        couplingHighpass_.initialise();
        feedbackHighpass_.initialise();
        pushPull_.initialise();
        presence_.initialise();
        outputHighpass_.initialise();
        lowpass_.initialise();
        OversamplingBase2::initialise();
        readiness_.markUpdated(false);
    }
    // The one-pole filters hold a cut-off at or above half their rate just below it, so the fixed
    // 10 kHz low-pass stays stable at low base rates without oversampling.
    void update() override
    {
        inputHighpass_.setFrequency(C.inputHighpassHz);
        couplingHighpass_.setFrequency(C.couplingHighpassHz);
        feedbackHighpass_.setFrequency(30.0f);
        lowpass_.setFrequency(10000.0f);
        inputHighpass_.update();
        couplingHighpass_.update();
        feedbackHighpass_.update();
        lowpass_.update();
        presence_.update();
        driver_.update();
        pushPull_.update();
        outputHighpass_.setFrequency(10.0f);
        outputHighpass_.update();
        readiness_.markUpdated(true);
    }

    void applyOversampling() override
    {
        updateOversampledRate();
        presence_.setPresence(presenceKnob_.get());
        pushPull_.setBias(bias_.load(std::memory_order_relaxed));
        pushPull_.setSag(sag_.load(std::memory_order_relaxed));
        const float rate = getOversampledRate();
        inputHighpass_.setSampleRate(rate);
        couplingHighpass_.setSampleRate(rate);
        feedbackHighpass_.setSampleRate(rate);
        presence_.setSampleRate(rate);
        outputHighpass_.setSampleRate(rate);
        lowpass_.setSampleRate(rate);
        const int index = getOversamplingIndex();
        driver_.setOversamplingIndex(index);
        pushPull_.setOversamplingIndex(index);
        OversamplingBase2::applyOversampling();
        clearState();
        update();
    }
    // Used when the model switches to this channel.
    void reinitialise()
    {
        initialise();
        applyOversampling();
    }

    // Takes effect at the presence network's next update.
    void setPresence(float x)
    {
        presenceKnob_.set(x);
        presence_.setPresence(x);
    }
    // Sag and bias act from the next sub-sample on.
    void setSag(float x)
    {
        sag_.store(x, std::memory_order_relaxed);
        pushPull_.setSag(x);
    }
    void setBias(float x)
    {
        bias_.store(x, std::memory_order_relaxed);
        pushPull_.setBias(x);
    }
    // The new presence coefficients ramp in from the next block on.
    void updatePresenceStage() { presence_.update(); }
    void startPresenceRamp() { presence_.startRamp(); }

    bool setTube1Range(float min, float max, int numPoints) { return driver_.setRange(min, max, numPoints); }
    void setTube1Table(const float* table)
    {
        driver_.setTable(table);
        readiness_.markLent(kDriver, table != nullptr);
    }
    bool setPushPullRange(float min, float max, int numPoints)
    {
        return pushPull_.setRange(min, max, numPoints);
    }
    void setPushPullTable(const float* table)
    {
        pushPull_.setTable(table);
        readiness_.markLent(kPushPull, table != nullptr);
    }
    // True once both readers have been lent a table; until then the stage passes silence.
    bool tablesLent() const noexcept { return readiness_.tablesLent(kDriver | kPushPull); }
    // Tables lent and updated since the last initialise. Until then the stage passes silence: an
    // un-updated low-pass outputs 0, but the readers would still turn that into a constant.
    bool ready() const noexcept { return readiness_.ready(kDriver | kPushPull); }

    void processStereo(float* left, float* right, int numSamples) override
    {
        stagewise::playBlock<true>(
            ready(), *this, buffers_, left, right, numSamples, [this] { presence_.startRamp(); },
            [this](auto& run) { this->chain(run); }, output);
    }
    void processMono(float* samples, int numSamples) override
    {
        stagewise::playBlock<false>(
            ready(), *this, buffers_, samples, nullptr, numSamples, [this] { presence_.startRamp(); },
            [this](auto& run) { this->chain(run); }, output);
    }
    // One input pair with all its sub-samples: no ramp start, no output gain (the model's settle).
    void processSampleStereo(double& left, double& right)
    {
        stagewise::playSample(ready(), *this, left, right, [this](auto& run) { this->chain(run); });
    }

    static constexpr const Constants& constants() { return C; }

  private:
    // The feedback loop as one element of the chain: sub-sample by sub-sample, since each one needs
    // the previous one's feedback (the other elements overlap with it).
    struct FeedbackLoop
    {
        PowerAmpStage& s;
        void processSampleMono(double* x) { s.loopMono(*x); }
        void processSampleStereo(double* l, double* r) { s.loopStereo(*l, *r); }
    };
    template <class Run> void chain(Run& run)
    {
        run(inputHighpass_);
        run(lowpass_);
        FeedbackLoop loop{*this};
        run(loop);
        run(outputHighpass_);
    }

    // One sub-sample of the loop. The feedback closes with one sub-sample of delay: the stored value
    // is the presence network's output from the previous step.
    void loopMono(double& x)
    {
        feedbackHighpass_.processSampleMono(&feedback_[0]);
        x -= feedback_[0];
        driver_.processSampleMono(&x);
        couplingHighpass_.processSampleMono(&x);
        pushPull_.processSampleMono(&x);
        feedback_[0] = x * C.feedbackFactor;
        presence_.processSampleMono(&feedback_[0]);
    }
    // Left and right side by side where the elements take a pair; the lookups one by one.
    void loopStereo(double& l, double& r)
    {
        const __m128d feedback = feedbackHighpass_.processTwo(_mm_load_pd(feedback_));
        double dl = l - _mm_cvtsd_f64(feedback);
        double dr = r - _mm_cvtsd_f64(_mm_unpackhi_pd(feedback, feedback));
        driver_.tableLookup(&dl);
        driver_.tableLookup(&dr);
        const __m128d y = pushPull_.processTwo(couplingHighpass_.processTwo(_mm_set_pd(dr, dl)));
        l = _mm_cvtsd_f64(y);
        r = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
        _mm_store_pd(feedback_, presence_.processTwo(_mm_mul_pd(y, _mm_set1_pd(C.feedbackFactor))));
    }

    // The block's output: the first sub-sample in single precision, scaled by the class's gain.
    static float output(double y) { return static_cast<float>(y) * C.outputGain; }

    circuit::Knob presenceKnob_;
    std::atomic<float> sag_{0.0f};
    std::atomic<float> bias_{0.0f};
    Tube1TableReader driver_;
    TubePP1SagBias pushPull_;
    OnePoleHighpass inputHighpass_;
    OnePoleHighpass couplingHighpass_;
    OnePoleHighpass feedbackHighpass_;
    Presence presence_;
    OnePoleHighpass outputHighpass_;
    OnePoleLowpass lowpass_;
    // The presence network's output of the previous sub-sample: left, right.
    alignas(16) double feedback_[2] = {};
    stagewise::Readiness readiness_;
    stagewise::Buffers buffers_;
};

inline constexpr Constants kJTM45Clean{4.0f, 7.0f, 0.02236067977, 0.0010625f};
inline constexpr Constants kJTM45Drive{4.0f, 7.0f, 0.02236067977, 0.00075f};
inline constexpr Constants kM800Clean{7.0f, 32.88f, 0.039, 0.001875f};
inline constexpr Constants kM800Drive{7.0f, 32.88f, 0.039, 0.000625f};
inline constexpr Constants kM900Clean{4.0f, 15.0f, 0.048507125, 0.003f};
inline constexpr Constants kM900Drive{4.0f, 15.0f, 0.048507125, 0.00105f};
} // namespace poweramp

class JTM45CleanPowerAmp final : public poweramp::PowerAmpStage<JTM45PresenceStage, poweramp::kJTM45Clean>
{
};
class JTM45DrivePowerAmp final : public poweramp::PowerAmpStage<JTM45PresenceStage, poweramp::kJTM45Drive>
{
};
class M800CleanPowerAmp final : public poweramp::PowerAmpStage<M800PresenceStage, poweramp::kM800Clean>
{
};
class M800DrivePowerAmp final : public poweramp::PowerAmpStage<M800PresenceStage, poweramp::kM800Drive>
{
};
class M900CleanPowerAmp final : public poweramp::PowerAmpStage<M900PresenceStage, poweramp::kM900Clean>
{
};
class M900DrivePowerAmp final : public poweramp::PowerAmpStage<M900PresenceStage, poweramp::kM900Drive>
{
};
