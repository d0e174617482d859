/*
 * Turns normalised parameters into atomic slot settings, and every change except the switch asks
 * for a rebuild that runs under rebuildMutex_, either on the module's worker thread or inline in
 * synchronous mode. A rebuild first copies the settings. It then reloads a slot's bank set only
 * when its cabinet or microphone changed, and interpolates six position blocks by axis and
 * distance. Finally it mixes both slots into left and right, converts them from 96 kHz to the
 * current rate and stages the pair in the convolution. The audio-thread entry points here take no
 * lock: they commit a staged response at the block start and convolve. reset and initialise zero
 * every response and make both slots reload on the next rebuild.
 */
#include "modules/NewAmpCabinet.h"

#include "dsp/SixPoleLowpass.h"
#include "modules/CabinetImpulseBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int kN = NewAmpCabinet::kResponseLength;

// Entries follow the Parameter enum's order; the constructor applies these defaults and
// getDefaultParameterValue reports them.
constexpr EffectParameterInfo kParameterInfo[NewAmpCabinet::kNumParameters] = {
    {"OnBypass", 1.0f},     {"StereoOn", 0.0f},     {"CabOnA", 1.0f},       {"CabTypeA", 0.0f},
    {"MicTypeA", 0.0f},     {"MicPhaseOnA", 0.0f},  {"MicAngledOnA", 0.0f}, {"MicAxisA", 0.0f},
    {"MicDistanceA", 0.0f}, {"MicPanningA", 0.5f},  {"MicVolumeA", 0.5f},   {"CabOnB", 1.0f},
    {"CabTypeB", 0.0f},     {"MicTypeB", 0.0f},     {"MicPhaseOnB", 0.0f},  {"MicAngledOnB", 0.0f},
    {"MicAxisB", 0.0f},     {"MicDistanceB", 0.0f}, {"MicPanningB", 0.5f},  {"MicVolumeB", 0.5f},
    {"MicMixAB", 0.5f},     {"MicVolumeAB", 0.5f},
};

// Parameters arrive normalised; a value outside 0..1 (or NaN) is held to the range so that it can
// neither pick a cabinet outside the bank nor poison the response.
float unitRange(float v)
{
    // NaN fails the comparison and becomes 0; 1.7 becomes 1 and -0.2 becomes 0.
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}
} // namespace

NewAmpCabinet::NewAmpCabinet(RebuildMode mode)
    : CrossfadedEffect(kParameterInfo, kNumParameters), rebuildMode_(mode)
{
    setModuleName("New Amp Cabinet");
    setParameterArray(parameterValues_.data(), kNumParameters);
    // The qualified call runs this class's setParameter, so the atomic settings start from the
    // table before any rebuild reads them.
    for (int i = 0; i < kNumParameters; ++i)
        NewAmpCabinet::setParameter(i, kParameterInfo[i].defaultValue);

    for (Slot* slot : {&slotA_, &slotB_})
    {
        // The first kPositionBlocks blocks are the straight positions and the next six the angled
        // ones, matching the offset runRebuild picks.
        slot->blocks = std::make_unique<float[]>(static_cast<size_t>(kBlocksPerSet) * kN);
        slot->response = std::make_unique<float[]>(kN);
        // -1 matches no microphone index setParameter can store (0..6), so the first load copies
        // the set even without the reload flag.
        slot->appliedMicrophone = -1;
    }
    responseLeft_ = std::make_unique<float[]>(kN);
    responseRight_ = std::make_unique<float[]>(kN);
    scratch_ = std::make_unique<float[]>(kN);

    // Responses are zeroed and both slots marked for reload before the worker starts, so no
    // rebuild can overlap this setup.
    NewAmpCabinet::clearState();
    initialiseLocked();
    convolution_.resetEngines();

    if (rebuildMode_ == RebuildMode::background)
        worker_.start([this] { runRebuild(); });
}

NewAmpCabinet::~NewAmpCabinet()
{
    // Stopping the worker first lets a running rebuild finish before the buffers and convolution
    // it writes are destroyed.
    worker_.stop();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void NewAmpCabinet::setSampleRate(float rate)
{
    ModuleModel::setSampleRate(rate);
    // The audio thread reads this flag every block; a rebuild derives its own from the rate it
    // reads.
    lowRate_.store(ZeroLatencyConvolution::isLowRate(rate), std::memory_order_relaxed);
}

void NewAmpCabinet::reset()
{
    // Runs while no block is processed; waits for a rebuild in flight so the two never overlap.
    std::lock_guard<std::mutex> lock(rebuildMutex_);
    clearState();
    initialiseLocked();
    convolution_.resetEngines();
}

void NewAmpCabinet::clearState()
{
    convolution_.clearHistory();
}

void NewAmpCabinet::initialise()
{
    std::lock_guard<std::mutex> lock(rebuildMutex_);
    initialiseLocked();
}

// Callers hold rebuildMutex_, or run before the worker exists, because these buffers belong to the
// rebuild.
void NewAmpCabinet::initialiseLocked()
{
    std::fill_n(responseLeft_.get(), kN, 0.0f);
    std::fill_n(responseRight_.get(), kN, 0.0f);
    std::fill_n(slotA_.response.get(), kN, 0.0f);
    std::fill_n(slotB_.response.get(), kN, 0.0f);
    convolution_.clearResponse();
    slotA_.reload = true;
    slotB_.reload = true;
}

void NewAmpCabinet::update()
{
    CrossfadedEffect::update();
    rebuildImpulseResponse();
}

void NewAmpCabinet::reapplyParameters()
{
    // The crossfade restarts at the current rate, the stereo flag is stored again, and update()
    // requests a rebuild from the stored settings.
    crossfade_.resetRule(sampleRateValue());
    setStereo(stereo_.load(std::memory_order_relaxed));
    update();
}

// ---------------------------------------------------------------------------------------------
// Parameters

int NewAmpCabinet::roundHalfUp(float x)
{
    const float whole = std::floor(x);
    // Ties go up: 2.5 gives 2 + 1 = 3, and -0.5 gives -1 + 1 = 0.
    return static_cast<int>(whole) + (x - whole >= 0.5f ? 1 : 0);
}

void NewAmpCabinet::setParameter(int index, float value)
{
    // The base stores the value and handles the switch; the range check below guards only this
    // class's own cases.
    CrossfadedEffect::setParameter(index, value);
    if (index < 0 || index >= kNumParameters)
        return;
    const bool on = value > 0.0f;
    const float unit = unitRange(value);
    // Every index below kCabOnB selects slot A, including kStereoOn, which does not touch the
    // slot.
    Slot& slot = index < kCabOnB ? slotA_ : slotB_;
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index)
    {
    case kStereoOn:
        setStereo(on);
        break;
    case kCabOnA:
    case kCabOnB:
        slot.on.store(on, relaxed);
        break;
    case kCabTypeA:
    case kCabTypeB:
        // Cabinet indices 0..4: a unit value of 0.375 gives 1.5, which rounds up to 2. Microphones
        // use 0..6 the same way.
        slot.cabinet.store(roundHalfUp(4.0f * unit), relaxed);
        break;
    case kMicTypeA:
    case kMicTypeB:
        slot.microphone.store(roundHalfUp(6.0f * unit), relaxed);
        break;
    case kMicPhaseOnA:
    case kMicPhaseOnB:
        slot.phase.store(on, relaxed);
        break;
    case kMicAngledOnA:
    case kMicAngledOnB:
        slot.angled.store(on, relaxed);
        break;
    case kMicAxisA:
    case kMicAxisB:
        slot.axis.store(unit, relaxed);
        break;
    case kMicDistanceA:
    case kMicDistanceB:
        slot.distance.store(unit, relaxed);
        break;
    case kMicPanningA:
    case kMicPanningB:
        slot.pan.store(unit, relaxed);
        break;
    case kMicVolumeA:
    case kMicVolumeB:
        slot.volume.store(unit, relaxed);
        break;
    case kMicMixAB:
        mix_.store(unit, relaxed);
        break;
    case kMicVolumeAB:
        monoVolume_.store(unit, relaxed);
        break;
    default:
        break;
    }
}

void NewAmpCabinet::parameterChanged(int index)
{
    CrossfadedEffect::parameterChanged(index);
    // Every parameter after the switch changes the response; the switch itself only drives the
    // crossfade in the base.
    if (index > kOnBypass && index < kNumParameters)
        rebuildImpulseResponse();
}

void NewAmpCabinet::setStereo(bool stereo)
{
    // The layout notice that used to go out here had no receiver; broadcasting it would allocate
    // and post a message from whatever thread sets the switch (the audio thread under automation),
    // so only the flag is kept.
    stereo_.store(stereo, std::memory_order_relaxed);
}

NewAmpCabinet::Settings NewAmpCabinet::currentSettings() const
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // Each field is a separate relaxed load, so a value written during the read shows up only in a
    // later rebuild.
    auto read = [](const Slot& slot)
    {
        SlotSettings s;
        s.on = slot.on.load(relaxed);
        s.cabinet = slot.cabinet.load(relaxed);
        s.microphone = slot.microphone.load(relaxed);
        s.phase = slot.phase.load(relaxed);
        s.angled = slot.angled.load(relaxed);
        s.axis = slot.axis.load(relaxed);
        s.distance = slot.distance.load(relaxed);
        s.pan = slot.pan.load(relaxed);
        s.volume = slot.volume.load(relaxed);
        return s;
    };
    Settings s;
    s.a = read(slotA_);
    s.b = read(slotB_);
    s.stereo = stereo_.load(relaxed);
    s.mix = mix_.load(relaxed);
    s.monoVolume = monoVolume_.load(relaxed);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Rebuild: requests, worker, and the response itself

void NewAmpCabinet::rebuildImpulseResponse()
{
    if (rebuildMode_ == RebuildMode::synchronous)
    {
        runRebuild();
        return;
    }
    worker_.request();
}

void NewAmpCabinet::waitForPendingRebuilds()
{
    worker_.waitForPending();
}

void NewAmpCabinet::runRebuild()
{
    std::lock_guard<std::mutex> lock(rebuildMutex_);
    // The rate is read once, so the conversion and the low-rate choice at staging agree.
    const Settings settings = currentSettings();
    const float rate = sampleRateValue();

    loadCabinetSlot(slotA_, settings.a);
    loadCabinetSlot(slotB_, settings.b);
    // An angled slot reads the second half of its set, kPositionBlocks blocks further in.
    for (auto [slot, s] : {std::pair{&slotA_, &settings.a}, std::pair{&slotB_, &settings.b}})
        interpolateMicPosition(slot->blocks.get() + static_cast<size_t>(s->angled ? kPositionBlocks : 0) * kN,
                               s->axis, s->distance, s->phase, slot->response.get());
    mixImpulseResponses(settings, slotA_.response.get(), slotB_.response.get(), rate, responseLeft_.get(),
                        responseRight_.get(), scratch_.get());
    stageResponse(responseLeft_.get(), responseRight_.get(), ZeroLatencyConvolution::isLowRate(rate));
}

void NewAmpCabinet::loadCabinetSlot(Slot& slot, const SlotSettings& s)
{
    // Skips copying twelve blocks of kN floats when neither cabinet nor microphone changed and no
    // reset asked for a reload.
    if (!slot.reload && s.cabinet == slot.appliedCabinet && s.microphone == slot.appliedMicrophone)
        return;
    const unsigned int key = CabinetImpulseBank::keyFor(s.cabinet, s.microphone);
    for (int k = 0; k < kBlocksPerSet; ++k)
        std::memcpy(slot.blocks.get() + static_cast<size_t>(k) * kN, CabinetImpulseBank::getBlock(key, k),
                    sizeof(float) * kN);
    slot.appliedCabinet = s.cabinet;
    slot.appliedMicrophone = s.microphone;
    slot.reload = false;
}

void NewAmpCabinet::stageResponse(const float* left, const float* right, bool lowRate)
{
    // A response staged but not yet committed is replaced; a commit in progress is waited out here,
    // never on the audio thread.
    convolution_.stage(left, right, lowRate);
}

void NewAmpCabinet::stageResponseForTesting(const float* left, const float* right)
{
    // The lock keeps this staging from interleaving with a rebuild's.
    std::lock_guard<std::mutex> lock(rebuildMutex_);
    stageResponse(left, right, ZeroLatencyConvolution::isLowRate(sampleRateValue()));
}

void NewAmpCabinet::interpolateMicPosition(const float* blocks, float axis, float distance, bool phase,
                                           float* out)
{
    const float* b[kPositionBlocks];
    for (int k = 0; k < kPositionBlocks; ++k)
        b[k] = blocks + static_cast<size_t>(k) * kN;
    const float sign = phase ? -1.0f : 1.0f;
    const float d = distance;
    // Below the middle the first pair of each distance applies, from the middle up the second.
    const bool lower = axis < 0.5f;
    // Axis 0.25 gives t = 0.5 between blocks 0 and 1 (far: 3 and 4); axis 0.75 gives t = 0.5
    // between blocks 1 and 2; axis 1 gives block 2 exactly.
    const float t = lower ? 2.0f * axis : 2.0f * axis - 1.0f;
    const float* near0 = lower ? b[0] : b[1];
    const float* near1 = lower ? b[1] : b[2];
    const float* far0 = lower ? b[3] : b[4];
    const float* far1 = lower ? b[4] : b[5];
    for (int i = 0; i < kN; ++i)
    {
        const float nearValue = (1.0f - t) * near0[i] + t * near1[i];
        const float farValue = (1.0f - t) * far0[i] + t * far1[i];
        // Distance blends linearly from near (0) to far (1); the phase switch inverts the whole
        // response.
        out[i] = sign * ((1.0f - d) * nearValue + d * farValue);
    }
}

void NewAmpCabinet::mixImpulseResponses(const Settings& s, const float* slotA, const float* slotB, float rate,
                                        float* left, float* right, float* scratch)
{
    // Both slots count when both are on or both are off; otherwise the one that is on.
    const bool both = s.a.on == s.b.on;
    const bool takeA = both || s.a.on;
    const bool takeB = both || s.b.on;

    if (s.stereo)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            // Channel 0 takes 1 - pan; the default pan 0.5 and volume 0.5 give a gain of 0.25 on
            // each side.
            const float gainA = (channel == 0 ? 1.0f - s.a.pan : s.a.pan) * s.a.volume;
            const float gainB = (channel == 0 ? 1.0f - s.b.pan : s.b.pan) * s.b.volume;
            for (int i = 0; i < kN; ++i)
            {
                float v = 0.0f;
                if (takeA)
                    v = gainA * slotA[i];
                if (takeB)
                    v = takeA ? v + gainB * slotB[i] : gainB * slotB[i];
                scratch[i] = v;
            }
            convertFrom96k(scratch, channel == 0 ? left : right, rate);
        }
        return;
    }

    for (int i = 0; i < kN; ++i)
    {
        float v;
        // The mix crossfades only when both slots count; a lone slot enters at full weight, and
        // monoVolume scales every case.
        if (takeA && takeB)
            v = (1.0f - s.mix) * slotA[i] + s.mix * slotB[i];
        else
            v = takeA ? slotA[i] : slotB[i];
        scratch[i] = v * s.monoVolume;
    }
    convertFrom96k(scratch, left, rate);
    // Mono sends the same response to both channels.
    std::copy_n(left, kN, right);
}

void NewAmpCabinet::convertFrom96k(float* in, float* out, float rate)
{
    auto lowpass = [](float* samples, float filterRate)
    {
        SixPoleLowpass filter; // fresh histories for every conversion
        filter.setSampleRate(filterRate);
        filter.setMode(1.0f);
        filter.updateCoefficients();
        for (int i = 0; i < kN; ++i)
            filter.processInPlace(samples + i);
    };

    // At 48 kHz the first branch runs; 96 kHz falls in the middle and is copied; 192 kHz
    // resamples, then low-passes at 192 kHz.
    if (rate < kLowpassFirstBelow)
    {
        // Band-limit at the bank's rate first, then take the samples of the new rate.
        lowpass(in, kBankRate);
        resampleFrom96k(in, out, rate);
    }
    else if (rate > kLowpassAfterAbove)
    {
        resampleFrom96k(in, out, rate);
        lowpass(out, rate);
    }
    else
    {
        // Every rate in this range plays the bank response as it is.
        if (out != in)
            std::copy_n(in, kN, out);
    }
}

void NewAmpCabinet::resampleFrom96k(const float* in, float* out, float rate)
{
    // At 48 kHz the step is 2, so output j reads input 2j. From j = 4096 on, x reaches 8192 and
    // the output is zero, leaving half the samples non-zero.
    const float e = kBankRate / rate;
    // Points past the response read as zero, so the last positions never index beyond kN.
    auto at = [in](int n) { return n < kN ? in[n] : 0.0f; };
    for (int j = 0; j < kN; ++j)
    {
        const float x = static_cast<float>(j) * e;
        if (!(x < static_cast<float>(kN)))
        {
            out[j] = 0.0f; // all four points lie beyond the response
            continue;
        }
        const int n = static_cast<int>(std::floor(x));
        const float f = x - static_cast<float>(n);
        // The weights span points n..n+3 with f in [0, 1). At f = 0 only c0 is 1, so the output is
        // e times in[n].
        const float c0 = -((f - 1.0f) * (f - 2.0f) * (f - 3.0f)) * 0.16666667f;
        const float c1 = f * (f - 2.0f) * (f - 3.0f) * 0.5f;
        const float c2 = -(f * (f - 1.0f) * (f - 3.0f)) * 0.5f;
        const float c3 = f * (f - 1.0f) * (f - 2.0f) * 0.16666667f;
        out[j] = e * (c0 * at(n) + c1 * at(n + 1) + c2 * at(n + 2) + c3 * at(n + 3));
    }
}

// ---------------------------------------------------------------------------------------------
// Audio thread

void NewAmpCabinet::convolveMono(float* samples, int numSamples)
{
    // Committing before processing keeps one response for the whole block.
    convolution_.commit(); // adopt a staged response at the block start, if one is complete
    convolution_.processMono(samples, numSamples, lowRate_.load(std::memory_order_relaxed));
}

void NewAmpCabinet::convolveStereo(float* left, float* right, int numSamples)
{
    convolution_.commit();
    convolution_.processStereo(left, right, numSamples, lowRate_.load(std::memory_order_relaxed));
}
