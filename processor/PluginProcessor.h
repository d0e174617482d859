#pragma once
// The audio processor every deliverable talks to: the eight modules of the signal chain, the 45
// automatable parameters, the programs and the audio callback. The editor polls its flags and meters
// through gt::EditorLink (EditorLink.h).
#include "dsp/StagedCommit.h"
#include "modules/RequestWorker.h"
#include "modules/TextParameterModel.h"
#include "modules/ThreadRole.h"
#include "processor/AmpState.h"
#include "processor/ChainModules.h"
#include "processor/EditorLink.h"
#include "processor/ModuleCallObserver.h"
#include "processor/ParameterRecords.h"
#include "processor/ParameterTable.h"
#include "processor/PatchCodes.h"
#include "processor/ProgramState.h"
#include "processor/SwitchFade.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class GlimmerhausenTessarynAudioProcessor : public juce::AudioProcessor,
                                            public TextParameterModel,
                                            public juce::AudioProcessorParameter::Listener,
                                            public gt::EditorLink
{
  public:
    GlimmerhausenTessarynAudioProcessor();
    ~GlimmerhausenTessarynAudioProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override { return "Glimmerhausen Tessaryn"; }
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return gt::kNumPrograms; }
    int getCurrentProgram() override { return currentProgram_.load(std::memory_order_relaxed); }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void getCurrentProgramStateInformation(juce::MemoryBlock& destData) override;
    void setCurrentProgramStateInformation(const void* data, int sizeInBytes) override;
    // AAX identifiers by main-bus layout: fixed, so sessions saved with one build find the same
    // plug-in in the next.
    juce::int32 getAAXPluginIDForMainBusConfig(const juce::AudioChannelSet& mainInputLayout,
                                               const juce::AudioChannelSet& mainOutputLayout,
                                               bool idForAudioSuite) const override;

    // TextParameterModel
    void setTextParameter(int index, juce::String text) override;
    void textParameterChanged(int index) override;
    juce::String getTextParameter(int index) override;
    juce::String getTextParameterName(int index) override;
    juce::String getTextParameterDefault(int index) override;
    int getNumTextParameters() override { return static_cast<int>(textParameterInfos_.size()); }

    // juce::AudioProcessorParameter::Listener
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    // Parameters and dispatch. The three helpers JUCE 7 still declares as deprecated virtuals of its
    // own carry other names here (getParameterRecordName, getParameterRecordDefault,
    // setParameterValueNotifyingHost) so they neither clash with nor silently override them.
    void dispatchParameterChange(int index, float value);
    void notifyModuleParameterChanged(int index);
    void notifyAmpParameterChanged(int moduleParameter);
    void switchAmpModel();
    void setParameterValueNotifyingHost(int index, float value);
    float getParameterValue(int index);
    juce::String getParameterRecordName(int index);
    float getParameterRecordDefault(int index);
    void setStaticParameterLocked(const juce::String& name, bool locked);
    bool isStaticParameterLocked(const juce::String& name);
    void refreshControlsUnlessLocked(const juce::String& name);
    void updateCabinet();

    // Resets every module and hands it every parameter value at once.
    void applyAllParameters(bool resetAllModels);
    // The part of it that is cheap and touches no other thread's work (the processor's own ramps, the
    // gate, the output filter, the limiter), from values as the parameters hold them; the audio
    // thread runs it when it commits a bulk change.
    void applyLightParameters(const float* values);
    void sendCabinetParameters(const float* values);

    // Programs and channels (Programs.cpp). Channel numbers are 0 (A) and 1 (B).
    void initialisePrograms();
    void copyChannel(int from, int to);
    void switchChannel(int channel); // the editor's A/B switch
    juce::String getPresetPath(int channel);
    juce::String getCurrentPresetPath();
    void setCurrentPresetPath(const juce::String& path);
    juce::String getCurrentIrPath();
    void setCurrentIrPath(const juce::String& path);
    void applyAllParametersIfPrepared();
    static juce::File getPresetFolder();

    // Patch documents (PatchDocuments.cpp).
    juce::XmlElement& createPatchXml(juce::XmlElement& root, bool currentProgramOnly);
    int applyPatchXml(const juce::XmlElement* root, bool presetMode); // a gt::patch result code
    juce::XmlElement& createCurrentProgramXml(juce::XmlElement& root);
    bool applyCurrentProgramXml(const juce::XmlElement* root);
    bool isPresetModified(const juce::XmlElement* document);
    // A program's active channel and its two channels, each with its preset path and values.
    void writeProgramChannels(juce::XmlElement& parent, int program);
    void writeChannelValues(juce::XmlElement& parent, int program, int channel);
    void writeValueElement(juce::XmlElement& parent, int program, int channel, int index, int numSteps,
                           bool isChoice);
    void writeStaticParameterLocks(juce::XmlElement& root);
    void readChannelValues(const juce::XmlElement* first, int program, int channel);
    void applyPresetValues(const juce::XmlElement* first, bool tellHostNow);
    void readStaticParameterLocks(const juce::XmlElement* first);
    int lookUpPatchValue(const juce::XmlElement& element, int& numSteps, float& currentValue);
    // Documents from files (preset menu) and hosts: no document type, no entities, size-capped.
    static std::unique_ptr<juce::XmlElement> parsePatchText(const juce::String& text);
    static std::unique_ptr<juce::XmlElement> parsePatchBlock(const void* data, int sizeInBytes);
    static std::unique_ptr<juce::XmlElement> parsePatchBytes(const void* data, size_t size);
    static std::unique_ptr<juce::XmlElement>
    parsePresetFile(const juce::File& file); // the preset menu's reader

    // Runs, on the calling thread, the module follow-ups that parameter changes made on threads that
    // may not run them (the audio thread above all) have left for the background worker. Follow-ups
    // that arrive while module updates are off (a pad drag, a bulk change in progress) stay marked
    // and run once updates are on again.
    void runDeferredFollowUps();
    // Blocks until the worker has done everything handed to it before the call: follow-ups and the
    // module work of bulk changes. Not for the audio thread of a live performance.
    void waitForDeferredFollowUps() { followUps_.waitForPending(); }
    void setModuleCallObserver(gt::ModuleCallObserver* observer) { observer_.store(observer); }

    // Read access for tests and the editor.
    bool isPrepared() const { return prepared_.load(std::memory_order_acquire); }
    int getRampLength() const { return publishedRampLength_.load(std::memory_order_relaxed); }
    float getMeterDecay() const { return publishedMeterDecay_.load(std::memory_order_relaxed); }
    gt::AmpState getAmpState() const
    {
        return unpackAmpState(publishedAmpState_.load(std::memory_order_acquire));
    }
    int getActiveAmp() const { return getAmpState().active; }
    int getTargetAmp() const { return getAmpState().target; }
    bool isAmpFadeActive() const { return getAmpState().fadeActive; }
    ModuleModel& getAmpModel(int number);
    juce::AudioProcessorParameter* getParameterObject(int index)
    {
        return index >= 0 && index < gt::kNumParameters ? parameters_[static_cast<size_t>(index)] : nullptr;
    }

    NoiseGate& noiseGate() { return noiseGate_; }
    NewAmpCabinet& cabinet() { return cabinet_; }
    NewAmpIRLoader& irLoader() { return irLoader_; }
    OutputFilter& outputFilter() { return outputFilter_; }
    NewAmpLimiter& limiter() { return limiter_; }

    // gt::EditorLink
    int getActiveChannel() const noexcept override
    {
        return programs_[static_cast<size_t>(currentProgram_.load())].activeChannel.load();
    }

    // A program's stored state, for tests that fill or inspect it directly.
    gt::ProgramState& programState(int program) { return programs_[static_cast<size_t>(program)]; }

  private:
    std::atomic<int> currentProgram_{0};
    std::array<gt::ProgramState, gt::kNumPrograms> programs_;
    std::array<juce::AudioProcessorParameter*, gt::kNumParameters> parameters_{};

    struct Ramp
    {
        float target = 0.0f;
        int counter = 0;
        float step = 0.0f;
        float value = 0.0f;
    };

    // The program state's record of changes and the worker's part (Programs.cpp; the thread rule is
    // at the top of ProgramState.h).
    class RecordToken;
    class FadedSuspension;
    class BlockMark;
    class InsideCallback;
    enum class Bulk
    {
        Program,
        Channel,
        State,
        ProgramState
    };
    // recordRuns: a record's stores follow, so savers watching recordSeq_ make their document again;
    // false for a single text stored into the live channel, which needs only the channel kept live.
    bool tryTakeRecordToken(bool recordRuns = true) noexcept;
    void releaseRecordToken(bool recordRuns = true);
    void serveLeftRequests();
    gt::ChannelState& liveChannel() noexcept;
    void syncLiveValue(int index, float madeWith) noexcept;
    float heldValueOf(int index, float raw) const noexcept;
    void recordValue(int index, float value, bool tellHostNow, std::uint64_t* notices = nullptr) noexcept;
    void recordProgram(int index, bool tellHostNow) noexcept;
    bool onMessageThread() const noexcept;
    // Inside the audio callback, or on a thread (not the message thread) that runs blocks, unless
    // the host marked the call as one from its own user-interface thread (HostUiCall.h).
    static bool onAudioThread() noexcept;
    void recordChannel(int channel, bool tellHostNow) noexcept;
    void recordChannelValues(const gt::ChannelState& incoming, bool tellHostNow, bool keepLocked) noexcept;
    void recordState(const juce::XmlElement& root, Bulk kind, bool tellHostNow);
    void handBulkChangeOver(bool waitForWorker);
    bool handStateBlobOver(const void* data, int sizeInBytes, Bulk kind) noexcept;
    void serveHandedStateBlobs();
    void applyBulkChange();
    bool applyBulkChangeInAudioTime();
    bool commitStagedBulkChange() noexcept;
    template <class F> decltype(auto) withAmpModel(int model, F&& f)
    {
        return model == 1 ? f(jcm800_) : model == 2 ? f(jcm900_) : f(jtm45_);
    }
    void prepareOnWorker();
    void tellHostOfRecordedValues();
    void workerPass();
    bool followUpsAllowed() const noexcept;
    juce::String copyText(const juce::String& text) const;

    void dispatchChange(int index, float value, bool fromListener);
    void readHostState(const juce::XmlElement& root, bool tellHostNow);
    bool readCurrentProgramXml(const juce::XmlElement& root, bool tellHostNow);
    static float readValueText(const juce::String& text, int numSteps, bool isChoice);

    void processChunk(float* left, float* right, int n, int numIns, int numOuts, bool& ranChain);
    bool selectInput(float* left, const float* right, int n, int numIns) const;
    void adoptAmpRequest();
    void publishAmpState();
    static gt::AmpState unpackAmpState(std::uint32_t packed)
    {
        return {static_cast<int>(packed & 3u), static_cast<int>((packed >> 2) & 3u), (packed & 16u) != 0};
    }
    void waitForWorkersIfOffline();
    void setRampTarget(Ramp& ramp, float target) const;
    void advanceRamp(Ramp& ramp) const;
    void decayMeter(int samples);
    float currentValue(int index) const; // the parameter object's normalised value
    // What the audio thread plays by: each value as the last change dispatched it or the last bulk
    // change committed it. A bulk change's record sets the objects at once, but is heard only from
    // the block that commits it, between the fades.
    float heardValue(int index) const
    {
        return heard_[static_cast<size_t>(index)].load(std::memory_order_relaxed);
    }
    bool switchOn(int index) const { return heardValue(index) >= 0.5f; }
    void hearCurrentValue(int index)
    {
        heard_[static_cast<size_t>(index)].store(currentValue(index), std::memory_order_relaxed);
    }
    float sanitise(int index, float value) const; // NaN when refused
    void sendParameter(ModuleModel& module, int moduleParameter, float value);
    void sendFollowUp(ModuleModel& module, int moduleParameter);
    void sendToModules(int index);
    void raiseFlag(gt::FollowUpFlag flag);
    void growBuffers(int samples);
    void moduleRan(ModuleModel& module)
    {
        if (auto* o = observer_.load(std::memory_order_acquire))
            o->moduleProcessed(module);
    }

    // The live channel: program * 2 + channel, published by the record of a bulk change.
    std::atomic<int> liveSlot_{0};
    // One record at a time; a thread that finds the token taken leaves its request here for the
    // holder (or the worker) to record. recordSeq_ is odd while a record runs.
    std::atomic<bool> recordToken_{false};
    std::atomic<std::uint32_t> recordSeq_{0};
    std::atomic<int> leftProgram_{-1};
    std::atomic<int> leftChannel_{-1};
    // A state loaded from inside the audio callback is parsed by the worker: the bytes wait in one of
    // two buffers allocated up front (0 free, 1 being written, 2 ready, 3 being read).
    static constexpr size_t kHandedStateBytes = 1 << 18;
    struct HandedState
    {
        std::vector<char> bytes;
        std::atomic<int> size{0};
        std::atomic<int> phase{0};
        std::atomic<std::uint32_t> order{0};
        std::atomic<Bulk> kind{Bulk::State};
    };
    std::array<HandedState, 2> handedStates_;
    std::atomic<std::uint32_t> handedOrder_{0};
    // The texts of every channel: held only to copy a string, never by the audio thread.
    mutable std::mutex textLock_;
    // Work handed to the worker: preparation, module application of bulk changes, host notices.
    static constexpr std::uint32_t kJobPrepare = 1, kJobApply = 2;
    std::atomic<std::uint32_t> jobs_{0};
    std::atomic<int> bulkInFlight_{0}; // recorded bulk changes whose module work is not done
    // The fade around bulk changes: holds taken by records off the message thread (the worker
    // releases them once it has applied the change), and message-thread changes that hold the fade
    // with the output already silent.
    std::atomic<int> bulkFadeHolds_{0};
    std::atomic<int> fadedByCaller_{0};
    std::atomic<std::uint64_t> hostNotices_{0};
    std::atomic<double> requestedRate_{0.0};
    std::atomic<int> requestedBlock_{0};
    // The audio callback marks the block it runs; the worker applies a bulk change only once it has
    // raised suspendRequests_ and no block runs, so no block sees half-applied values.
    std::atomic<bool> blockActive_{false};
    using RunsCallbackMark = gt::ThreadMark<gt::role::RunsCallback>;
    using InsideCallbackMark = gt::ThreadMark<gt::role::InsideCallback>;
    using TellingHostMark = gt::ThreadMark<gt::role::TellingHostOfRecord>;
    std::atomic<int> suspendRequests_{0};
    int blockSize_ = 512;
    int allocatedBlockSize_ = 0;
    std::vector<gt::ParameterInfo> parameterInfos_;
    std::vector<gt::StaticParameter> staticParameters_;
    std::vector<gt::TextParameterInfo> textParameterInfos_;
    std::atomic<bool> prepared_{false};

    NoiseGate noiseGate_;
    JTM45 jtm45_;
    JCM800 jcm800_;
    JCM900 jcm900_;
    NewAmpCabinet cabinet_;
    NewAmpIRLoader irLoader_;
    OutputFilter outputFilter_;
    NewAmpLimiter limiter_;
    std::array<ModuleModel*, 3> amps_{};

    // Audio-thread state; applyAllParameters sets it while no block runs.
    int rampLength_ = 0;
    float rampStep_ = 0.0f;
    float meterDecay_ = 0.0f;
    float clipHoldTime_ = 0.0f;
    float blockSeconds_ = 0.0f;
    // Copies of the two for readers on other threads (the worker writes the plain ones while no
    // block runs, which other threads may be reading then).
    std::atomic<int> publishedRampLength_{0};
    std::atomic<float> publishedMeterDecay_{0.0f};
    std::vector<float> dryLeft_, dryRight_;
    bool bypassOn_ = false;
    Ramp bypass_;
    Ramp inputGain_;
    std::vector<float> fadeLeft_, fadeRight_;
    // The chain's own buffers: the host's hold only the input until a chunk's output is finished.
    std::vector<float> workLeft_, workRight_;
    int activeAmp_ = 0;
    int targetAmp_ = 0;
    bool ampFadeActive_ = false;
    float ampFadeGain_ = 0.0f;
    float ampFadeStep_ = 0.0f;
    Ramp outputGain_;
    std::array<std::atomic<float>, gt::kNumParameters> heard_{};
    // The output's fade around bulk changes (SwitchFade.h).
    gt::SwitchFade switchFade_;
    // A bulk change staged by the worker for the audio thread to commit at one block start between
    // the fades: the values it applies and the amplifier model it makes heard (written between
    // bulkStage_.beginWrite and publish, read inside a commit; dsp/StagedCommit.h).
    gt::StagedCommit bulkStage_;
    std::array<std::atomic<float>, gt::kNumParameters> stagedValues_{};
    int stagedAmp_ = 0;

    // Model switch hand-over. Control threads post the model to fade to; the audio thread adopts it
    // at a block start and publishes which models it runs, so a control thread only ever resets a
    // model the audio thread is not running.
    std::mutex ampSwitchMutex_; // control threads only, never the audio thread
    std::atomic<int> requestedAmp_{0};
    std::atomic<std::uint32_t> publishedAmpState_{0}; // active | target << 2 | fading << 4

    // Follow-ups of changes made on threads that may not run them (VST3 automation on the audio
    // thread), one bit per parameter, run by the worker. The worker sleeps until a change wakes it.
    std::atomic<std::uint64_t> deferredFollowUps_{0};
    std::atomic<gt::ModuleCallObserver*> observer_{nullptr};
    RequestWorker followUps_; // last: stopped first, before the members its passes use

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GlimmerhausenTessarynAudioProcessor)
};

// Entry point of every deliverable.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
