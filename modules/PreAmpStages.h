#pragma once
// The six pre-amplifier stages: a fixed chain of valve and diode table readers, circuit networks and
// (JCM900) a 10 Hz high-pass, run once per oversampled sub-sample between the interpolation and
// decimation filters. Block stages working in place on float buffers.
//
// The model owns the stages, lends them its tables, forwards the knobs and drives the life cycle:
// setSampleRate, reinitialise when the channel becomes active, applyOversampling on a factor change,
// the knob setters followed by updateGainStage / updateToneStack / updateMasterStage. The range
// lenders return false when the reader refuses the range (too few points, max <= min).
//
// Threads: processStereo / processMono run on the audio thread; processSampleStereo on the thread of
// the model's channel settle; setters and the update operations on whichever thread changes a
// parameter (the coefficients reach the audio thread at the next block's ramp start);
// applyOversampling, reinitialise and the table lending while the model keeps the audio thread away.
#include "dsp/DspBase.h"
#include "dsp/OnePoleFilters.h"
#include "dsp/OversamplingFilters.h"
#include "dsp/TableReaders.h"
#include "modules/CircuitStages.h"
#include "modules/StageRunner.h"

#include <atomic>
#include <cstddef>
#include <tuple>
#include <utility>

namespace preamp
{
// Which readers have been lent a table; the stage passes silence until all of its own have.
enum TableBit : unsigned
{
    kTube2 = 1u << 0,
    kTube2B = 1u << 1,
    kTube1 = 1u << 2,
    kTube1B = 1u << 3,
    kDiode = 1u << 4,
};

// A table reader tagged with the bit that records its table being lent: the lenders find their
// reader by it and a stage's required tables are the bits of the readers it has.
template <TableBit Bit, class Reader> class Slot final : public Reader
{
  public:
    static constexpr TableBit kBit = Bit;
};

template <class... R> constexpr unsigned bitsOf(const std::tuple<R&...>*)
{
    return (0u | ... | R::kBit);
}
template <TableBit Bit, class... R> constexpr std::size_t indexOf(const std::tuple<R&...>*)
{
    constexpr bool match[] = {(R::kBit == Bit)...};
    for (std::size_t i = 0; i < sizeof...(R); ++i)
        if (match[i])
            return i;
    return sizeof...(R);
}

// What the six stages share: knobs, life cycle, block loops, table bookkeeping. `Derived` supplies
// its elements (elements(), circuits(), readers()), the knob routing, startRamps and its chain
// (chain(run), played by modules/StageRunner.h once per sub-sample or stage-wise over a chunk).
template <class Derived> class PreAmpStage : public FxModuleBase, public OversamplingBase2
{
  public:
    ~PreAmpStage() override = default;

    // Both bases have reset(); the stage's is the element-wide clearState, then initialise.
    using FxModuleBase::reset;

    // The base rate goes to every element; the circuits and the high-pass get the oversampled rate
    // from applyOversampling.
    void setSampleRate(float rate) override
    {
        FxModuleBase::setSampleRate(rate);
        std::apply([rate](auto&... e) { (e.setSampleRate(rate), ...); }, self().elements());
        OversamplingBase2::setSampleRate(rate);
    }
    void clearState() override
    {
        std::apply([](auto&... e) { (e.clearState(), ...); }, self().elements());
        OversamplingBase2::clearState();
    }
    // Afterwards the circuits pass silence until their next update.
    void initialise() override
    {
        std::apply([](auto&... e) { (e.initialise(), ...); }, self().elements());
        OversamplingBase2::initialise();
        readiness_.markUpdated(false);
    }
    void update() override
    {
        self().beforeUpdate();
        std::apply([](auto&... e) { (e.update(), ...); }, self().elements());
        readiness_.markUpdated(true);
    }

    void applyOversampling() override
    {
        updateOversampledRate();
        self().sendKnobs();
        const float rate = getOversampledRate();
        std::apply([rate](auto&... e) { (e.setSampleRate(rate), ...); }, self().circuits());
        const int index = getOversamplingIndex();
        std::apply([index](auto&... r) { (r.setOversamplingIndex(index), ...); }, self().readers());
        OversamplingBase2::applyOversampling();
        clearState();
        update();
    }
    // Used when the model switches to this channel: the circuits come back with the present knobs'
    // coefficients applied at once (initialising makes the next set apply without a ramp).
    void reinitialise()
    {
        initialise();
        applyOversampling();
    }

    void setGain(float x)
    {
        gain_.set(x);
        self().sendGain(x);
    }
    void setLow(float x)
    {
        low_.set(x);
        self().toneStack().setLow(x);
    }
    void setMid(float x)
    {
        mid_.set(x);
        self().toneStack().setMid(x);
    }
    void setHigh(float x)
    {
        high_.set(x);
        self().toneStack().setHigh(x);
    }
    void setMaster(float x)
    {
        master_.set(x);
        self().sendMaster(x);
    }
    void updateToneStack() { self().toneStack().update(); }

    void processStereo(float* left, float* right, int numSamples) override
    {
        stagewise::playBlock<true>(
            ready(), *this, buffers_, left, right, numSamples, [this] { self().startRamps(); },
            [this](auto& run) { self().chain(run); }, output);
    }
    void processMono(float* samples, int numSamples) override
    {
        stagewise::playBlock<false>(
            ready(), *this, buffers_, samples, nullptr, numSamples, [this] { self().startRamps(); },
            [this](auto& run) { self().chain(run); }, output);
    }
    // One input pair with all its sub-samples, without starting the ramps (the model's settle).
    void processSampleStereo(double& left, double& right)
    {
        stagewise::playSample(ready(), *this, left, right, [this](auto& run) { self().chain(run); });
    }

    // The bits of the stage's readers: all of them must be lent before it plays.
    static constexpr unsigned requiredTables() { return bitsOf(readerTypes()); }
    // Whether the stage has the reader of that table.
    static constexpr bool has(TableBit bit) { return (requiredTables() & bit) != 0u; }

    // The table lenders, each present on the stages that have the reader it names. The ranges
    // return false when the reader refuses them; a table counts as lent once all its arrays are.
    bool setTube2Ranges(float min1, float max1, int count1, float min2, float max2,
                        int count2) requires(has(kTube2))
    {
        return slot<kTube2>().setRanges(min1, max1, count1, min2, max2, count2);
    }
    void setTube2Tables(const float* table1, const float* weights1, const float* means1, const float* table2,
                        const float* weights2, const float* means2) requires(has(kTube2))
    {
        lendPair<kTube2>(table1, weights1, means1, table2, weights2, means2);
    }
    bool setTube2RangesB(float min1, float max1, int count1, float min2, float max2,
                         int count2) requires(has(kTube2B))
    {
        return slot<kTube2B>().setRanges(min1, max1, count1, min2, max2, count2);
    }
    void setTube2TablesB(const float* table1, const float* weights1, const float* means1, const float* table2,
                         const float* weights2, const float* means2) requires(has(kTube2B))
    {
        lendPair<kTube2B>(table1, weights1, means1, table2, weights2, means2);
    }
    bool setTube1Range(float min, float max, int numPoints) requires(has(kTube1))
    {
        return slot<kTube1>().setRange(min, max, numPoints);
    }
    void setTube1Table(const float* table) requires(has(kTube1)) { lendCurve<kTube1>(table); }
    bool setTube1RangeB(float min, float max, int numPoints) requires(has(kTube1B))
    {
        return slot<kTube1B>().setRange(min, max, numPoints);
    }
    void setTube1TableB(const float* table) requires(has(kTube1B)) { lendCurve<kTube1B>(table); }
    bool setDiodeRange(float min, float max, int numPoints) requires(has(kDiode))
    {
        return slot<kDiode>().setRange(min, max, numPoints);
    }
    void setDiodeTable(const float* table) requires(has(kDiode)) { lendCurve<kDiode>(table); }

    // True once every reader of this stage has been lent a table.
    bool tablesLent() const noexcept { return readiness_.tablesLent(requiredTables()); }
    // Tables lent and updated since the last initialise: until then the stage passes silence.
    bool ready() const noexcept { return readiness_.ready(requiredTables()); }

  protected:
    PreAmpStage() = default;

    // Called by the derived constructor once its elements exist.
    void start()
    {
        clearState();
        initialise();
    }
    // The knobs pushed again when the rate changes (applyOversampling).
    void sendKnobs()
    {
        self().sendGain(gain_.get());
        auto& tone = self().toneStack();
        tone.setLow(low_.get());
        tone.setMid(mid_.get());
        tone.setHigh(high_.get());
        self().sendMaster(master_.get());
    }
    void beforeUpdate() {}

    circuit::Knob gain_, low_, mid_, high_, master_;

  private:
    friend Derived;
    Derived& self() { return static_cast<Derived&>(*this); }

    // A typed null pointer standing for the tuple of the stage's readers (the lookups go by type).
    static constexpr auto readerTypes()
    {
        return static_cast<const decltype(std::declval<Derived&>().readers())*>(nullptr);
    }
    template <TableBit Bit> auto& slot() { return std::get<indexOf<Bit>(readerTypes())>(self().readers()); }
    template <TableBit Bit>
    void lendPair(const float* table1, const float* weights1, const float* means1, const float* table2,
                  const float* weights2, const float* means2)
    {
        slot<Bit>().setTables(table1, weights1, means1, table2, weights2, means2);
        readiness_.markLent(Bit, table1 && weights1 && means1 && table2 && weights2 && means2);
    }
    template <TableBit Bit> void lendCurve(const float* table)
    {
        slot<Bit>().setTable(table);
        readiness_.markLent(Bit, table != nullptr);
    }

    // The block's output: the first sub-sample in single precision.
    static float output(double y) { return static_cast<float>(y); }

    stagewise::Buffers buffers_;
    stagewise::Readiness readiness_;
};
} // namespace preamp

class JTM45CleanPreAmp final : public preamp::PreAmpStage<JTM45CleanPreAmp>
{
  public:
    JTM45CleanPreAmp() { start(); }
    ~JTM45CleanPreAmp() override = default;

    void updateGainStage() { gainStage_.update(); }
    void startRamps()
    {
        gainStage_.startRamp();
        toneStack_.startRamp();
    }

  private:
    friend preamp::PreAmpStage<JTM45CleanPreAmp>;
    // In order, once per sub-sample.
    template <class Run> void chain(Run& run)
    {
        run.scale(0.5);
        run(tube2_);
        run(gainStage_);
        run(tube1_);
        run(toneStack_);
    }
    auto elements() { return std::tie(tube2_, tube1_, gainStage_, toneStack_); }
    auto circuits() { return std::tie(gainStage_, toneStack_); }
    auto readers() { return std::tie(tube2_, tube1_); }
    JTM45ToneStackStage& toneStack() { return toneStack_; }
    void sendGain(float x) { gainStage_.setGain(x); }
    void sendMaster(float x) { toneStack_.setMaster(x); }

    preamp::Slot<preamp::kTube2, Tube2TableReaderPCA> tube2_;
    preamp::Slot<preamp::kTube1, Tube1TableReader> tube1_;
    JTM45GainStageDrive gainStage_;
    JTM45ToneStackStage toneStack_;
};

class JTM45DrivePreAmp final : public preamp::PreAmpStage<JTM45DrivePreAmp>
{
  public:
    JTM45DrivePreAmp() { start(); }
    ~JTM45DrivePreAmp() override = default;

    void updateGainStage()
    {
        gainDrive_.update();
        gainClean_.update();
    }
    void startRamps()
    {
        gainDrive_.startRamp();
        gainClean_.startRamp();
        toneStack_.startRamp();
    }

  private:
    friend preamp::PreAmpStage<JTM45DrivePreAmp>;
    // The same value feeds both paths; their outputs add unscaled.
    template <class Run> void chain(Run& run)
    {
        run.fork();
        run(tube2Drive_);
        run.branch(tube2Clean_);
        run(gainDrive_);
        run.branch(gainClean_);
        run.join();
        run(tube1_);
        run(toneStack_);
    }
    auto elements() { return std::tie(tube2Drive_, tube2Clean_, tube1_, gainDrive_, gainClean_, toneStack_); }
    auto circuits() { return std::tie(gainDrive_, gainClean_, toneStack_); }
    auto readers() { return std::tie(tube2Drive_, tube2Clean_, tube1_); }
    JTM45ToneStackStage& toneStack() { return toneStack_; }
    void sendGain(float x)
    {
        gainDrive_.setGain(x);
        gainClean_.setGain(x);
    }
    void sendMaster(float x) { toneStack_.setMaster(x); }

    // The drive path's valve pair, then the clean path's.
    preamp::Slot<preamp::kTube2, Tube2TableReaderPCA> tube2Drive_;
    preamp::Slot<preamp::kTube2B, Tube2TableReaderPCA> tube2Clean_;
    preamp::Slot<preamp::kTube1, Tube1TableReader> tube1_;
    JTM45GainStageDrive gainDrive_;
    JTM45GainStageClean gainClean_;
    JTM45ToneStackStage toneStack_;
};

class M800CleanPreAmp final : public preamp::PreAmpStage<M800CleanPreAmp>
{
  public:
    M800CleanPreAmp() { start(); }
    ~M800CleanPreAmp() override = default;

    void updateGainStage() { gainStage_.update(); }
    void startRamps()
    {
        gainStage_.startRamp();
        toneStack_.startRamp();
    }

  private:
    friend preamp::PreAmpStage<M800CleanPreAmp>;
    // In order, once per sub-sample.
    template <class Run> void chain(Run& run)
    {
        run(gainStage_);
        run(tube1First_);
        run(postSecondTube_);
        run(tube1Second_);
        run(toneStack_);
    }
    auto elements() { return std::tie(tube1First_, tube1Second_, gainStage_, postSecondTube_, toneStack_); }
    auto circuits() { return std::tie(gainStage_, postSecondTube_, toneStack_); }
    auto readers() { return std::tie(tube1First_, tube1Second_); }
    M800ToneStackStage& toneStack() { return toneStack_; }
    void sendGain(float x) { gainStage_.setGain(x); }
    void sendMaster(float x) { toneStack_.setMaster(x); }

    // The first valve (after the gain network), the second (before the tone stack).
    preamp::Slot<preamp::kTube1, Tube1TableReader> tube1First_;
    preamp::Slot<preamp::kTube1B, Tube1TableReader> tube1Second_;
    M800GainStage gainStage_;
    M800PostSecondTubeStage postSecondTube_;
    M800ToneStackStage toneStack_;
};

class M800DrivePreAmp final : public preamp::PreAmpStage<M800DrivePreAmp>
{
  public:
    M800DrivePreAmp() { start(); }
    ~M800DrivePreAmp() override = default;

    void updateGainStage() { gainStage_.update(); }
    void startRamps()
    {
        gainStage_.startRamp();
        toneStack_.startRamp();
    }

  private:
    friend preamp::PreAmpStage<M800DrivePreAmp>;
    // In order, once per sub-sample.
    template <class Run> void chain(Run& run)
    {
        run(tube2_);
        run(gainStage_);
        run(tube1First_);
        run(postSecondTube_);
        run(tube1Second_);
        run(toneStack_);
    }
    auto elements()
    {
        return std::tie(tube2_, tube1First_, tube1Second_, gainStage_, postSecondTube_, toneStack_);
    }
    auto circuits() { return std::tie(gainStage_, postSecondTube_, toneStack_); }
    auto readers() { return std::tie(tube2_, tube1First_, tube1Second_); }
    M800ToneStackStage& toneStack() { return toneStack_; }
    void sendGain(float x) { gainStage_.setGain(x); }
    void sendMaster(float x) { toneStack_.setMaster(x); }

    preamp::Slot<preamp::kTube2, Tube2TableReaderPCA> tube2_;
    // The first valve (after the gain network), the second (before the tone stack).
    preamp::Slot<preamp::kTube1, Tube1TableReader> tube1First_;
    preamp::Slot<preamp::kTube1B, Tube1TableReader> tube1Second_;
    M800GainStage gainStage_;
    M800PostSecondTubeStage postSecondTube_;
    M800ToneStackStage toneStack_;
};

class M900CleanPreAmp final : public preamp::PreAmpStage<M900CleanPreAmp>
{
  public:
    M900CleanPreAmp() { start(); }
    ~M900CleanPreAmp() override = default;

    void updateGainStage() { gainStage_.update(); }
    void updateMasterStage() { masterStage_.update(); }
    void startRamps()
    {
        gainStage_.startRamp();
        toneStack_.startRamp();
        masterStage_.startRamp();
    }

  private:
    friend preamp::PreAmpStage<M900CleanPreAmp>;
    // In order, once per sub-sample.
    template <class Run> void chain(Run& run)
    {
        run.scale(0.6);
        run(highpass_);
        run(tube2_);
        run(gainStage_);
        run(diode_);
        run(tube1_);
        run(toneStack_);
        run(masterStage_);
    }
    auto elements()
    {
        return std::tie(tube2_, diode_, tube1_, highpass_, gainStage_, toneStack_, masterStage_);
    }
    auto circuits() { return std::tie(highpass_, gainStage_, toneStack_, masterStage_); }
    auto readers() { return std::tie(tube2_, diode_, tube1_); }
    M900ToneStackStage& toneStack() { return toneStack_; }
    void sendGain(float x) { gainStage_.setGain(x); }
    void sendMaster(float x) { masterStage_.setMaster(x); }
    void beforeUpdate() { highpass_.setFrequency(10.0f); }

    preamp::Slot<preamp::kTube2, Tube2TableReaderPCA> tube2_;
    preamp::Slot<preamp::kDiode, Diode1TableReader> diode_;
    preamp::Slot<preamp::kTube1, Tube1TableReader> tube1_;
    OnePoleHighpass highpass_;
    M900CleanGainStage gainStage_;
    M900ToneStackStage toneStack_;
    M900MasterStage masterStage_;
};

class M900DrivePreAmp final : public preamp::PreAmpStage<M900DrivePreAmp>
{
  public:
    M900DrivePreAmp() { start(); }
    ~M900DrivePreAmp() override = default;

    void updateGainStage() { gainStage_.update(); }
    void updateMasterStage() { masterStage_.update(); }
    void startRamps()
    {
        gainStage_.startRamp();
        toneStack_.startRamp();
        masterStage_.startRamp();
    }

  private:
    friend preamp::PreAmpStage<M900DrivePreAmp>;
    // In order, once per sub-sample.
    template <class Run> void chain(Run& run)
    {
        run(highpass_);
        run(tube2_);
        run(postFirstTube_);
        run(tube1First_);
        run(gainStage_);
        run(diode_);
        run(tube1Second_);
        run(toneStack_);
        run(masterStage_);
    }
    auto elements()
    {
        return std::tie(tube2_, tube1First_, diode_, tube1Second_, highpass_, postFirstTube_, gainStage_,
                        toneStack_, masterStage_);
    }
    auto circuits() { return std::tie(highpass_, postFirstTube_, gainStage_, toneStack_, masterStage_); }
    auto readers() { return std::tie(tube2_, tube1First_, diode_, tube1Second_); }
    M900ToneStackStage& toneStack() { return toneStack_; }
    void sendGain(float x) { gainStage_.setGain(x); }
    void sendMaster(float x) { masterStage_.setMaster(x); }
    void beforeUpdate() { highpass_.setFrequency(10.0f); }

    preamp::Slot<preamp::kTube2, Tube2TableReaderPCA> tube2_;
    // The first valve (after the interstage network), the second (after the diode clipper).
    preamp::Slot<preamp::kTube1, Tube1TableReader> tube1First_;
    preamp::Slot<preamp::kDiode, Diode1TableReader> diode_;
    preamp::Slot<preamp::kTube1B, Tube1TableReader> tube1Second_;
    OnePoleHighpass highpass_;
    M900DrivePostFirstTubeStage postFirstTube_;
    M900DriveGainStage gainStage_;
    M900ToneStackStage toneStack_;
    M900MasterStage masterStage_;
};
