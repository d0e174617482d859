#pragma once
// The user impulse-response loader: convolves the signal with a WAV file the user picks, after the
// cabinet simulator, with no latency (ZeroLatencyConvolution). It is switched in and out by whether
// a response could be loaded from the path set, through the bypass crossfade. A load reads the file,
// optionally converts it to the
// module's rate, keeps at most 4096 (below 68000 Hz) or 8192 samples, shapes the tail with a Hamming
// half-window that starts at the peak, and stages the response for the audio thread.
//
// Processor interface
//   setTextParameter(0, path)   stores the path (index 0, "irPathText"). Loads nothing, starts no
//                               fade. A path of gt::kMaxIrPathBytes UTF-8 bytes or more is refused: the
//                               module keeps its path and state, getLoadStatus() answers
//                               pathTooLong, and the textParameterChanged(0) that follows is
//                               ignored. Not for the audio thread (takes a short lock; so does
//                               getTextParameter).
//   textParameterChanged(0)     the follow-up: a path just given loads and then fades in; a path
//                               cleared fades out (the response stays); a path replaced by another
//                               reloads without a fade. A file that cannot be loaded (missing,
//                               unreadable, not a WAV file the reader takes) leaves the slot empty:
//                               the module fades out or stays off, and the chain plays without it;
//                               the path stays set, so the file loads when it is there again.
//   setParameter(0, v)          "autoResampleOn" (v > 0): convert files to the module's rate.
//   parameterChanged(0)         reads the file again with the new setting. Safe on the audio thread
//                               (VST3 automation).
//   getNumIrChannels()          1 or 2, the channels of the last file read successfully (1 after
//                               initialise()); atomic, read every block to decide whether to turn a
//                               mono signal into stereo before this module.
//   getLoadStatus()             what the last load (or refused path) came to; atomic, any thread.
//   takeLoadFailure(path, why)  the last failed load of a set path, once: each new failure (another
//                               path or another reason than the last failure) is taken by one caller;
//                               the same failure again is not reported again. Message thread.
//   checkFile(path)             the loader's checks of a file without loading it (loaded: it would
//                               load), for an editor to refuse a file before setting its path.
//
// Threads
//   - Loads run where they are asked for when that is the JUCE message thread. From any other
//     thread (the audio thread under automation, a host thread, prepareToPlay on a device thread)
//     the request only raises a flag and the module's worker thread loads; nothing there blocks
//     or allocates. Requests that pile up are served by one load; a request made during a load
//     brings another one after it. waitForPendingLoads() blocks until the requests made so far are
//     served (not on the audio thread).
//   - Loads are serialised (one staging area is never written by two loads) and staged through
//     ZeroLatencyConvolution: the audio thread adopts a finished response at its next block start
//     with a compare-and-swap and never waits for a load. A fade-in starts only after the response
//     it fades in has been staged.
//   - reset(), initialise(), reapplyParameters() run while no block is processed; they wait for a
//     load in flight to finish.
//
// Mended against a bare reading of the file: the path is held in a bounded buffer; only an
// absolute path to a regular file of at most kMaxFileBytes is opened (never a FIFO, device or
// directory, which could block or flood the loader); a header rate of 0 or out of range is never
// divided by (the file is used at its own rate); files of three or more channels use their first
// two; a peak on the last kept sample (window length 1) gives weights of 1; a resampled value that
// is not finite becomes 0 (the reader refuses files whose own samples are not finite or beyond
// +-1000).
#include "dsp/GuardedFile.h"
#include "dsp/ModuleModel.h"
#include "dsp/WaveFileReader.h"
#include "modules/BypassCrossfade.h"
#include "modules/IrPathLimit.h"
#include "modules/RequestWorker.h"
#include "modules/TextParameterModel.h"
#include "modules/ZeroLatencyConvolution.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// What the last load came to.
enum class IrLoadStatus : int
{
    noPath = 0,     // no path set: silent response, the module is off or fading out
    loaded,         // the file was read and its response staged
    pending,        // a load waits for the worker or runs there
    pathTooLong,    // refused by setTextParameter: the module kept its earlier path
    notAbsolute,    // the path is relative; silent response
    notFound,       // missing; the module is off or fading out
    notRegularFile, // a directory, FIFO, device or socket; off
    tooLarge,       // more than kMaxFileBytes; off
    notWaveFile,    // the WAV reader refused the file (format or sample values); off
    unreadable      // there, but may not be read; off
};

class NewAmpIRLoader final : public ModuleModel, public TextParameterModel
{
  public:
    static constexpr std::int64_t kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr int kMaxResponseLength = ZeroLatencyConvolution::kMaxResponseLength;

    enum Parameter
    {
        AutoResampleOn = 0
    };

    NewAmpIRLoader();
    ~NewAmpIRLoader() override;

    // ---- Module interface ----
    void setSampleRate(float rate) override;
    void reset() override;
    void clearState() override;
    void initialise() override;
    void update() override;
    void processStereo(float* left, float* right, int numSamples) override;
    void processMono(float* samples, int numSamples) override;
    void setParameter(int index, float value) override;
    void parameterChanged(int index) override;
    float getDefaultParameterValue(int index) override;
    const char* getParameterName(int index) override;
    void prepare(int blockSize, bool reallocate) override;
    void allocateBuffers(int numSamples, bool reallocate) override;
    void reapplyParameters() override;

    // ---- Text parameters (index 0: "irPathText") ----
    void setTextParameter(int index, juce::String text) override;
    void textParameterChanged(int index) override;
    juce::String getTextParameter(int index) override;
    juce::String getTextParameterName(int index) override;
    juce::String getTextParameterDefault(int index) override;
    int getNumTextParameters() override { return 1; }

    // As setTextParameter(0, ...) with a zero-terminated UTF-8 path; returns whether a path is set.
    bool setImpulseResponsePath(const char* path);

    // A bulk change, prepared while the old state plays. When it changes the path or the resample
    // switch: holdResponse() keeps every response staged from here on waiting while the one in use
    // plays on; once the path and the switch are set, loadHeld() reads the file and stages its
    // response (not for the audio thread; it waits for loads asked for before). restart() (audio
    // thread at a block start, or while no block runs) then starts the module afresh on the response
    // it holds, as a reset and re-application of the path would: no history, the staged response
    // taken, on when the file loaded, no fade. Without a held load restart() starts afresh on the
    // response in use. releaseHeldResponse() drops the hold of a change not committed this way.
    void holdResponse();
    void loadHeld();
    void releaseHeldResponse();
    void restart();
    int getNumIrChannels() const { return numIrChannels_.load(std::memory_order_acquire); }
    IrLoadStatus getLoadStatus() const
    {
        return static_cast<IrLoadStatus>(loadStatus_.load(std::memory_order_acquire));
    }
    static const char* describeLoadStatus(IrLoadStatus status);
    bool takeLoadFailure(juce::String& path, IrLoadStatus& status);
    static IrLoadStatus checkFile(const char* path);

    // Blocks until every load requested before the call has finished. Not for the audio thread.
    void waitForPendingLoads();

    bool isPathSet() const { return pathSet_.load(std::memory_order_acquire); }
    bool isAutoResampleOn() const { return autoResample_.load(std::memory_order_relaxed); }
    int getMaximumLength() const
    {
        return ZeroLatencyConvolution::responseLengthFor(lowRate_.load(std::memory_order_relaxed));
    }
    const BypassCrossfade& getCrossfade() const { return crossfade_; }

    // The window from the peak, in place over length samples of one or two channels (right may be
    // null): peak = the first sample of largest magnitude (over both channels), M = 2 (length - peak)
    // - 1, w(i) = 0.54 - 0.46 cos(2 pi (i + M - length) / (M - 1)) in double, applied as float;
    // M = 1 gives weights of 1. Returns the peak index.
    static int applyPeakWindow(float* left, float* right, int length);

    // The response staged by the last load (loader side; read only while no load runs), for tests.
    const float* responseLeft() const { return responseLeft_.get(); }
    const float* responseRight() const { return responseRight_.get(); }
    // Samples the last successful load kept (0 after a failed one), for tests.
    int getLoadedLength() const { return loadedLength_.load(std::memory_order_acquire); }

  private:
    enum Request : std::uint32_t
    {
        kRequestLoad = 1u,  // loadImpulseResponse
        kRequestUpdate = 2u // updateImpulseResponse
    };

    void request(std::uint32_t kind);
    // Runs the requested kinds (a set of Request bits) under loadMutex_.
    void serve(std::uint32_t kinds);
    void updateImpulseResponseLocked();
    // Reads the path's file and stages its response; false (nothing staged) when it failed.
    bool loadImpulseResponseLocked();
    void recordFailureLocked(const char* path, IrLoadStatus status);
    IrLoadStatus readFileLocked(const char* path, bool lowRate, int& length);
    // loaded when the path is absolute and the file open; otherwise why not.
    static IrLoadStatus openGuarded(GuardedFile& file, const char* path);
    void initialiseLocked();

    void convolveStereo(float* left, float* right, int numSamples);
    void convolveMono(float* samples, int numSamples);

    // Parameter side.
    std::atomic<bool> pathSet_{false};
    bool appliedOn_ = false;  // under loadMutex_: the crossfade's requested state
    bool lastLoadOk_ = false; // under loadMutex_: whether the last load staged a response
    std::atomic<bool> autoResample_{false};
    std::atomic<bool> refusedPath_{false}; // the last setTextParameter was refused
    std::mutex pathMutex_;
    char path_[gt::kMaxIrPathBytes + 1] = {};

    // Loader side, under loadMutex_.
    std::mutex loadMutex_;
    std::unique_ptr<float[]> responseLeft_;
    std::unique_ptr<float[]> responseRight_;
    WaveFileReader reader_;

    std::atomic<bool> lowRate_{true};
    std::atomic<int> numIrChannels_{1};
    std::atomic<int> loadStatus_{static_cast<int>(IrLoadStatus::noPath)};
    std::atomic<int> loadedLength_{0};
    // A bulk change's response is held: a load's channel count waits here for restart().
    std::atomic<bool> responseHeld_{false};
    std::atomic<int> heldIrChannels_{1};

    // The last failed load, for the editor (never touched by the audio thread).
    std::mutex failureMutex_;
    char failurePath_[gt::kMaxIrPathBytes + 1] = {};
    IrLoadStatus failureStatus_ = IrLoadStatus::noPath;
    std::uint32_t failureSerial_ = 0;
    std::uint32_t takenFailureSerial_ = 0;

    ZeroLatencyConvolution convolution_;
    BypassCrossfade crossfade_;

    // Worker.
    std::atomic<std::uint32_t> pendingKinds_{0};
    RequestWorker worker_;
};
