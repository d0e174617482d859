#pragma once
// The cabinet simulator: two slots of cabinet and microphone from the impulse bank, microphone
// position interpolation, stereo or mono mixing, conversion from 96 kHz to the current rate and
// zero-latency convolution (ZeroLatencyConvolution: a direct FIR head plus two partitioned convolvers).
#include "modules/CrossfadedEffect.h"
#include "modules/RequestWorker.h"
#include "modules/ZeroLatencyConvolution.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class NewAmpCabinet : public CrossfadedEffect<NewAmpCabinet>
{
  public:
    static constexpr int kNumParameters = 22;
    static constexpr int kResponseLength = 8192; // samples per bank block and per response
    static constexpr int kBlocksPerSet = 12;
    static constexpr int kPositionBlocks = 6; // straight or angled: near 0/0.5/1, far 0/0.5/1
    static constexpr float kOutputScale = ZeroLatencyConvolution::kOutputScale;
    static constexpr float kBankRate = 96000.0f;
    static constexpr float kLowRateLimit =
        ZeroLatencyConvolution::kLowRateLimit;             // below: 64-tap head, 4096 samples
    static constexpr float kLowpassFirstBelow = 92100.0f;  // below: low-pass at 96 kHz, then resample
    static constexpr float kLowpassAfterAbove = 136200.0f; // above: resample, then low-pass at the rate
    static constexpr int kLowRateHead = ZeroLatencyConvolution::kLowRateHead;
    static constexpr int kHighRateHead = ZeroLatencyConvolution::kHighRateHead;
    static_assert(kResponseLength == ZeroLatencyConvolution::kMaxResponseLength);

    enum Parameter
    {
        kOnBypass = 0,
        kStereoOn,
        kCabOnA,
        kCabTypeA,
        kMicTypeA,
        kMicPhaseOnA,
        kMicAngledOnA,
        kMicAxisA,
        kMicDistanceA,
        kMicPanningA,
        kMicVolumeA,
        kCabOnB,
        kCabTypeB,
        kMicTypeB,
        kMicPhaseOnB,
        kMicAngledOnB,
        kMicAxisB,
        kMicDistanceB,
        kMicPanningB,
        kMicVolumeB,
        kMicMixAB,
        kMicVolumeAB
    };

    // Where rebuilds run. Background: one worker thread owned by the module; a request only raises
    // a flag. Synchronous (for tests): the requesting thread rebuilds before the call returns.
    enum class RebuildMode
    {
        background,
        synchronous
    };

    // One slot's settings as the rebuild reads them.
    struct SlotSettings
    {
        bool on = true;
        int cabinet = 0;
        int microphone = 0;
        bool phase = false;
        bool angled = false;
        float axis = 0.0f;
        float distance = 0.0f;
        float pan = 0.5f;
        float volume = 0.5f;
    };
    // A consistent copy of everything a rebuild depends on.
    struct Settings
    {
        SlotSettings a;
        SlotSettings b;
        bool stereo = false;
        float mix = 0.5f;
        float monoVolume = 0.5f;
    };

    explicit NewAmpCabinet(RebuildMode mode = RebuildMode::background);
    ~NewAmpCabinet() override;

    void setSampleRate(float rate) override;
    void reset() override;
    void clearState() override;
    void initialise() override;
    void update() override;
    void setParameter(int index, float value) override;
    void parameterChanged(int index) override;
    void reapplyParameters() override;

    void setStereo(bool stereo);
    bool isStereo() const { return stereo_.load(std::memory_order_relaxed); }

    // Asks for a new response from the stored settings. Never blocks and never allocates, so any
    // thread may call it, the audio thread included (VST3 automation). A request made while a
    // rebuild runs starts another one after it; requests that pile up are served by one rebuild.
    void rebuildImpulseResponse();
    // Blocks until every rebuild requested before the call has been staged. Not for the audio thread.
    void waitForPendingRebuilds();

    // A bulk change prepared while the old state plays: holdResponse() (before the new settings are
    // set) keeps every response staged from here on waiting while the one in use plays on; once the
    // settings are set, rebuildHeld() builds and stages the response they give and returns when it
    // is staged (not for the audio thread). restartWithHeldResponse() (audio thread at a block
    // start, or while no block runs) starts the cabinet afresh on it, as a reset and re-application
    // would: no history, the switch as requested, no fade. releaseHeldResponse() drops the hold of a
    // change that was not committed this way.
    void holdResponse() { convolution_.holdStaged(); }
    void rebuildHeld()
    {
        rebuildImpulseResponse();
        waitForPendingRebuilds();
    }
    void restartWithHeldResponse()
    {
        crossfade_.resetRule(sampleRateValue());
        convolution_.restart();
    }
    void releaseHeldResponse() { convolution_.releaseStaged(); }

    // floor(x), plus 1 when the fraction is 0.5 or more (ties go up, unlike juce::roundToInt).
    static int roundHalfUp(float x);
    // One slot's response at 96 kHz from its six position blocks (near at axis 0, 0.5, 1, then far).
    static void interpolateMicPosition(const float* blocks, float axis, float distance, bool phase,
                                       float* out);
    // Mixes the two slot responses by the settings into left and right and converts them from 96 kHz
    // to the rate; scratch holds kResponseLength floats.
    static void mixImpulseResponses(const Settings& settings, const float* slotA, const float* slotB,
                                    float rate, float* left, float* right, float* scratch);
    // One channel of kResponseLength samples from 96 kHz to the rate (low-pass and four-point
    // Lagrange resampling). The input serves as working storage and is overwritten.
    static void convertFrom96k(float* in, float* out, float rate);
    // Four-point Lagrange resampling of a 96 kHz response to the rate, scaled by the step 96000/rate;
    // writes kResponseLength samples.
    static void resampleFrom96k(const float* in, float* out, float rate);

    // The settings as a rebuild would read them now.
    Settings currentSettings() const;

    // Test seams. The mixed response at the current rate that the last rebuild staged (read only
    // while no rebuild runs), and a way to stage a response of one's own (kResponseLength floats per
    // channel, at the current rate) through the same hand-over as a rebuild.
    const float* responseLeft() const { return responseLeft_.get(); }
    const float* responseRight() const { return responseRight_.get(); }
    void stageResponseForTesting(const float* left, const float* right);

  private:
    struct Slot
    {
        std::atomic<bool> on{true};
        std::atomic<int> cabinet{0};
        std::atomic<int> microphone{0};
        std::atomic<bool> phase{false};
        std::atomic<bool> angled{false};
        std::atomic<float> axis{0.0f};
        std::atomic<float> distance{0.0f};
        std::atomic<float> pan{0.5f};
        std::atomic<float> volume{0.5f};
        // Owned by the rebuild (under rebuildMutex_).
        std::unique_ptr<float[]> blocks;   // kBlocksPerSet x kResponseLength, the bank set in use
        std::unique_ptr<float[]> response; // the interpolated response at 96 kHz
        int appliedCabinet = 0;
        int appliedMicrophone = -1;
        bool reload = true;
    };

    void runRebuild();
    void loadCabinetSlot(Slot& slot, const SlotSettings& settings);
    void stageResponse(const float* left, const float* right, bool lowRate);
    void initialiseLocked();
    void convolveMono(float* samples, int numSamples);
    void convolveStereo(float* left, float* right, int numSamples);
    friend CrossfadedEffect<NewAmpCabinet>;
    void processEffectStereo(float* left, float* right, int n) { convolveStereo(left, right, n); }
    void processEffectMono(float* samples, int n) { convolveMono(samples, n); }

    std::array<std::atomic<float>, kNumParameters> parameterValues_{};

    // Settings written by setParameter on any thread, read by the rebuild.
    std::atomic<bool> stereo_{false};
    Slot slotA_;
    Slot slotB_;
    std::atomic<float> mix_{0.5f};
    std::atomic<float> monoVolume_{0.5f};
    std::atomic<bool> lowRate_{true};

    // Owned by the rebuild (under rebuildMutex_): the mixed responses at the current rate and scratch.
    std::unique_ptr<float[]> responseLeft_;
    std::unique_ptr<float[]> responseRight_;
    std::unique_ptr<float[]> scratch_;

    // Staged by the rebuild (under rebuildMutex_), committed and run on the audio thread.
    ZeroLatencyConvolution convolution_;

    // Rebuild worker.
    const RebuildMode rebuildMode_;
    std::mutex rebuildMutex_; // serialises rebuilds with each other and with reset; never on the audio thread
    RequestWorker worker_;
};
