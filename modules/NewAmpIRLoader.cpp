#include "modules/NewAmpIRLoader.h"

#include "dsp/GuardedFile.h"
#include "dsp/IrResampler.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// A sample as float; values that do not survive the narrowing (NaN, infinity, beyond float range)
// become 0 so they can never reach the host.
float finiteFloat(double value)
{
    const float f = static_cast<float>(value);
    return std::isfinite(f) ? f : 0.0f;
}

bool rateInRange(double rate)
{
    return rate >= IrResampler::kMinRate && rate <= IrResampler::kMaxRate;
}
} // namespace

NewAmpIRLoader::NewAmpIRLoader()
{
    setModuleName("IRLoader 3");
    responseLeft_ = std::make_unique<float[]>(kMaxResponseLength);
    responseRight_ = std::make_unique<float[]>(kMaxResponseLength);
    NewAmpIRLoader::setTextParameter(0, NewAmpIRLoader::getTextParameterDefault(0));
    NewAmpIRLoader::clearState();
    initialiseLocked();
    convolution_.resetEngines();
    // Each pass serves every kind requested since the last one.
    worker_.start([this] { serve(pendingKinds_.exchange(0, std::memory_order_acq_rel)); });
}

NewAmpIRLoader::~NewAmpIRLoader()
{
    worker_.stop();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void NewAmpIRLoader::setSampleRate(float rate)
{
    ModuleModel::setSampleRate(rate);
    lowRate_.store(ZeroLatencyConvolution::isLowRate(rate), std::memory_order_relaxed);
}

void NewAmpIRLoader::reset()
{
    // No block runs here; a load in flight finishes first so the two never overlap.
    std::lock_guard<std::mutex> lock(loadMutex_);
    responseHeld_.store(false, std::memory_order_release);
    clearState();
    initialiseLocked();
    convolution_.resetEngines();
}

void NewAmpIRLoader::holdResponse()
{
    responseHeld_.store(true, std::memory_order_release);
    convolution_.holdStaged();
}

void NewAmpIRLoader::loadHeld()
{
    // A load asked for before the change must not stage its response after this one.
    worker_.waitForPending();
    std::lock_guard<std::mutex> lock(loadMutex_);
    // As after a reset: one channel until a file says otherwise; published by restart().
    heldIrChannels_.store(1, std::memory_order_release);
    bool on = false;
    if (pathSet_.load(std::memory_order_acquire))
        on = loadImpulseResponseLocked();
    else
        loadStatus_.store(static_cast<int>(IrLoadStatus::noPath), std::memory_order_release);
    // Recorded, not handed over: restart() takes it without a fade, a load meanwhile agrees with it.
    appliedOn_ = on;
    crossfade_.setRequestedOn(on);
}

void NewAmpIRLoader::releaseHeldResponse()
{
    responseHeld_.store(false, std::memory_order_release);
    convolution_.releaseStaged();
}

void NewAmpIRLoader::restart()
{
    if (responseHeld_.exchange(false, std::memory_order_acq_rel))
        numIrChannels_.store(heldIrChannels_.load(std::memory_order_acquire), std::memory_order_release);
    crossfade_.resetRule(sampleRateValue());
    convolution_.restart();
}

void NewAmpIRLoader::clearState()
{
    convolution_.clearHistory();
}

void NewAmpIRLoader::initialise()
{
    std::lock_guard<std::mutex> lock(loadMutex_);
    initialiseLocked();
}

void NewAmpIRLoader::initialiseLocked()
{
    numIrChannels_.store(1, std::memory_order_release);
    std::fill_n(responseLeft_.get(), kMaxResponseLength, 0.0f);
    std::fill_n(responseRight_.get(), kMaxResponseLength, 0.0f);
    convolution_.clearResponse();
    loadedLength_.store(0, std::memory_order_release);
}

void NewAmpIRLoader::update()
{
    request(kRequestUpdate);
}

void NewAmpIRLoader::reapplyParameters()
{
    // The module starts on only with a response to play: a file that cannot be loaded must not
    // silence the chain, not even for a fade. On the message thread the file is read first; elsewhere
    // the last load's outcome stands in until the worker's load settles it.
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    {
        std::lock_guard<std::mutex> lock(loadMutex_);
        bool on = false;
        if (pathSet_.load(std::memory_order_acquire))
            on = onMessageThread ? loadImpulseResponseLocked() : lastLoadOk_;
        else
            loadStatus_.store(static_cast<int>(IrLoadStatus::noPath), std::memory_order_release);
        appliedOn_ = on;
        crossfade_.setRequestedOn(on);
    }
    crossfade_.resetRule(sampleRateValue());
    if (!onMessageThread)
        update();
}

void NewAmpIRLoader::prepare(int blockSize, bool reallocate)
{
    setBlockSizeValue(blockSize);
    allocateBuffers(blockSize, reallocate);
}

void NewAmpIRLoader::allocateBuffers(int numSamples, bool reallocate)
{
    crossfade_.allocateBuffers(numSamples, reallocate);
}

// ---------------------------------------------------------------------------------------------
// Parameters

void NewAmpIRLoader::setParameter(int index, float value)
{
    if (index == AutoResampleOn)
        autoResample_.store(value > 0.0f, std::memory_order_relaxed);
}

void NewAmpIRLoader::parameterChanged(int index)
{
    if (index == AutoResampleOn)
        request(kRequestLoad);
}

float NewAmpIRLoader::getDefaultParameterValue(int)
{
    return 0.0f;
}

const char* NewAmpIRLoader::getParameterName(int index)
{
    return index == AutoResampleOn ? "autoResampleOn" : "";
}

void NewAmpIRLoader::setTextParameter(int index, juce::String text)
{
    if (index != 0)
        return;
    setImpulseResponsePath(text.toRawUTF8());
}

bool NewAmpIRLoader::setImpulseResponsePath(const char* path)
{
    if (path == nullptr)
        path = "";
    const std::size_t length = strnlen(path, gt::kMaxIrPathBytes);
    if (gt::isIrPathTooLong(length))
    {
        // Refused whole: a cut path would name another file. The module stays as it was.
        refusedPath_.store(true, std::memory_order_release);
        loadStatus_.store(static_cast<int>(IrLoadStatus::pathTooLong), std::memory_order_release);
        return isPathSet();
    }
    {
        std::lock_guard<std::mutex> lock(pathMutex_);
        std::memcpy(path_, path, length);
        path_[length] = '\0';
    }
    refusedPath_.store(false, std::memory_order_release);
    pathSet_.store(length > 0, std::memory_order_release);
    return length > 0;
}

void NewAmpIRLoader::textParameterChanged(int index)
{
    if (index != 0)
        return;
    if (refusedPath_.exchange(false, std::memory_order_acq_rel))
        return; // the path was refused: nothing changed, nothing to follow up
    request(kRequestUpdate);
}

juce::String NewAmpIRLoader::getTextParameter(int index)
{
    if (index != 0)
        return {};
    std::lock_guard<std::mutex> lock(pathMutex_);
    return juce::String::fromUTF8(path_);
}

juce::String NewAmpIRLoader::getTextParameterName(int index)
{
    return index == 0 ? "irPathText" : "";
}

juce::String NewAmpIRLoader::getTextParameterDefault(int)
{
    return {};
}

const char* NewAmpIRLoader::describeLoadStatus(IrLoadStatus status)
{
    switch (status)
    {
    case IrLoadStatus::noPath:
        return "No impulse response";
    case IrLoadStatus::loaded:
        return "Impulse response loaded";
    case IrLoadStatus::pending:
        return "Loading impulse response";
    case IrLoadStatus::pathTooLong:
        return "Impulse-response path too long";
    case IrLoadStatus::notAbsolute:
        return "Impulse-response path is not absolute";
    case IrLoadStatus::notFound:
        return "Impulse-response file not found";
    case IrLoadStatus::unreadable:
        return "Impulse-response file cannot be read";
    case IrLoadStatus::notRegularFile:
        return "Impulse-response path is not a regular file";
    case IrLoadStatus::tooLarge:
        return "Impulse-response file too large";
    case IrLoadStatus::notWaveFile:
        return "Impulse-response file is not a readable WAV file";
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// Requests and the worker

void NewAmpIRLoader::request(std::uint32_t kind)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        serve(kind);
        return;
    }
    // Any other thread may be the audio thread: only flags and counters, no lock, no allocation.
    loadStatus_.store(static_cast<int>(IrLoadStatus::pending), std::memory_order_release);
    pendingKinds_.fetch_or(kind, std::memory_order_release);
    worker_.request();
}

void NewAmpIRLoader::waitForPendingLoads()
{
    worker_.waitForPending();
}

void NewAmpIRLoader::serve(std::uint32_t kinds)
{
    std::lock_guard<std::mutex> lock(loadMutex_);
    // Both kinds read the file again when a path is set, and settle whether the module plays.
    if ((kinds & (kRequestUpdate | kRequestLoad)) != 0)
        updateImpulseResponseLocked();
}

// ---------------------------------------------------------------------------------------------
// Loading (under loadMutex_)

void NewAmpIRLoader::updateImpulseResponseLocked()
{
    // The module plays only a response it could load. A path just given (or a file back again) loads
    // before the fade-in starts; a path cleared, or a file that failed, fades the old response out
    // without touching it, so the chain goes on without the module; a path replaced by another that
    // loads swaps the response without a fade.
    bool on = false;
    if (pathSet_.load(std::memory_order_acquire))
        on = loadImpulseResponseLocked();
    else
        loadStatus_.store(static_cast<int>(IrLoadStatus::noPath), std::memory_order_release);
    if (on != appliedOn_)
    {
        crossfade_.setRequestedOn(on);
        crossfade_.switchRule();
        appliedOn_ = on;
    }
}

bool NewAmpIRLoader::loadImpulseResponseLocked()
{
    std::fill_n(responseLeft_.get(), kMaxResponseLength, 0.0f);
    std::fill_n(responseRight_.get(), kMaxResponseLength, 0.0f);
    char path[gt::kMaxIrPathBytes + 1];
    {
        std::lock_guard<std::mutex> lock(pathMutex_);
        std::memcpy(path, path_, sizeof(path));
    }
    const bool lowRate = lowRate_.load(std::memory_order_relaxed);
    int length = 0;
    const IrLoadStatus status = readFileLocked(path, lowRate, length);
    const bool ok = status == IrLoadStatus::loaded;
    // A failed load stages nothing: the response in use stays for the fade-out.
    if (ok)
        convolution_.stage(responseLeft_.get(), responseRight_.get(), lowRate);
    else if (status != IrLoadStatus::noPath)
        recordFailureLocked(path, status);
    lastLoadOk_ = ok;
    loadedLength_.store(ok ? length : 0, std::memory_order_release);
    loadStatus_.store(static_cast<int>(status), std::memory_order_release);
    return ok;
}

void NewAmpIRLoader::recordFailureLocked(const char* path, IrLoadStatus status)
{
    std::lock_guard<std::mutex> lock(failureMutex_);
    // The same failure again (the file read once more after a reset, a channel switch or a change of
    // the resample switch) is no news.
    if (failureStatus_ == status && std::strcmp(failurePath_, path) == 0)
        return;
    std::memcpy(failurePath_, path, sizeof(failurePath_));
    failureStatus_ = status;
    ++failureSerial_;
}

bool NewAmpIRLoader::takeLoadFailure(juce::String& path, IrLoadStatus& status)
{
    std::lock_guard<std::mutex> lock(failureMutex_);
    if (failureSerial_ == takenFailureSerial_)
        return false;
    takenFailureSerial_ = failureSerial_;
    path = juce::String::fromUTF8(failurePath_);
    status = failureStatus_;
    return true;
}

IrLoadStatus NewAmpIRLoader::checkFile(const char* path)
{
    GuardedFile file;
    const IrLoadStatus opened = openGuarded(file, path);
    if (opened != IrLoadStatus::loaded)
        return opened;
    WaveFileReader reader;
    return reader.checkDescriptor(file.descriptor(), kMaxFileBytes) ? IrLoadStatus::loaded
                                                                    : IrLoadStatus::notWaveFile;
}

IrLoadStatus NewAmpIRLoader::openGuarded(GuardedFile& file, const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return IrLoadStatus::noPath;
    if (path[0] != '/')
        return IrLoadStatus::notAbsolute;
    // Only a regular file is opened (never a FIFO or a device), without blocking; the reader then
    // reads that same file through the descriptor, not the name, which may point elsewhere by now,
    // and never more than the cap of it, though it may have grown since its size was checked.
    switch (file.open(path, kMaxFileBytes))
    {
    case GuardedFile::Status::opened:
        return IrLoadStatus::loaded;
    case GuardedFile::Status::notFound:
        return IrLoadStatus::notFound;
    case GuardedFile::Status::unreadable:
        return IrLoadStatus::unreadable;
    case GuardedFile::Status::notRegularFile:
        return IrLoadStatus::notRegularFile;
    case GuardedFile::Status::tooLarge:
        return IrLoadStatus::tooLarge;
    }
    return IrLoadStatus::notFound;
}

IrLoadStatus NewAmpIRLoader::readFileLocked(const char* path, bool lowRate, int& length)
{
    length = 0;
    GuardedFile file;
    const IrLoadStatus opened = openGuarded(file, path);
    if (opened != IrLoadStatus::loaded)
        return opened;
    if (!reader_.loadDescriptor(file.descriptor(), kMaxFileBytes))
    {
        reader_.release();
        return IrLoadStatus::notWaveFile;
    }

    float* left = responseLeft_.get();
    float* right = responseRight_.get();
    const int maxLength = ZeroLatencyConvolution::responseLengthFor(lowRate);
    const int channels = std::max(1, reader_.getNumChannels());
    const int frames = reader_.getNumSamples() / channels;
    // Files of three or more channels give their first two.
    const int used = channels >= 2 ? 2 : 1;
    float* outputs[2] = {left, right};

    const int fileRate = reader_.getSampleRate();
    const float moduleRate = sampleRateValue();
    // A header rate of 0 or out of range (or an odd module rate) is never divided by: the file is
    // then used at its own rate.
    const bool convert =
        autoResample_.load(std::memory_order_relaxed) && rateInRange(fileRate) && rateInRange(moduleRate);
    if (convert)
    {
        const int targetRate = static_cast<int>(moduleRate); // truncated
        // Only the input the kept output reaches: the filters are causal, so the kept samples are
        // the same as from the whole file.
        const std::int64_t reach = static_cast<std::int64_t>(maxLength) * fileRate / targetRate + 8;
        const int needed = static_cast<int>(std::min<std::int64_t>(frames, reach));
        std::vector<double> input(static_cast<std::size_t>(std::max(needed, 0)));
        int converted = maxLength;
        for (int c = 0; c < used; ++c)
        {
            for (int i = 0; i < needed; ++i)
                input[static_cast<std::size_t>(i)] = reader_.getSample(i * channels + c);
            IrResampler resampler(input.data(), needed, fileRate, targetRate, maxLength);
            const double* out = resampler.convert();
            const int n = std::min(resampler.getOutputLength(), maxLength);
            for (int i = 0; i < n; ++i)
                outputs[c][i] = finiteFloat(out[i]);
            converted = std::min(converted, n);
        }
        length = converted;
    }
    else
    {
        length = std::min(maxLength, frames);
        for (int c = 0; c < used; ++c)
            for (int i = 0; i < length; ++i)
                outputs[c][i] = finiteFloat(reader_.getSample(i * channels + c));
    }
    reader_.release();

    // Samples past the kept length stay zero, also when the two channels came out of different
    // lengths.
    std::fill(left + length, left + kMaxResponseLength, 0.0f);
    std::fill(right + length, right + kMaxResponseLength, 0.0f);
    applyPeakWindow(left, used == 2 ? right : nullptr, length);
    if (used == 1)
        std::copy_n(left, length, right);
    // A response held for a bulk change plays with its channels from the change on.
    (responseHeld_.load(std::memory_order_acquire) ? heldIrChannels_ : numIrChannels_)
        .store(used, std::memory_order_release);
    return IrLoadStatus::loaded;
}

int NewAmpIRLoader::applyPeakWindow(float* left, float* right, int length)
{
    if (length <= 0)
        return 0;
    int peak = 0;
    float largest = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        float magnitude = std::fabs(left[i]);
        if (right != nullptr)
            magnitude = std::max(magnitude, std::fabs(right[i]));
        if (magnitude > largest)
        {
            largest = magnitude;
            peak = i;
        }
    }
    const int windowLength = 2 * (length - peak) - 1;
    if (windowLength <= 1)
        return peak; // a peak on the last sample: the window has no width, every weight is 1
    constexpr double twoPi = 6.283185307179586476925286766559;
    const double denominator = static_cast<double>(windowLength - 1);
    for (int i = 0; i < length; ++i)
    {
        const double angle = twoPi * static_cast<double>(i + windowLength - length) / denominator;
        const float w = static_cast<float>(0.54 - 0.46 * std::cos(angle));
        left[i] *= w;
        if (right != nullptr)
            right[i] *= w;
    }
    return peak;
}

// ---------------------------------------------------------------------------------------------
// Audio thread

void NewAmpIRLoader::processStereo(float* left, float* right, int numSamples)
{
    crossfade_.blockRuleStereo(left, right, numSamples,
                               [this](float* l, float* r, int n) { convolveStereo(l, r, n); });
}

void NewAmpIRLoader::processMono(float* samples, int numSamples)
{
    crossfade_.blockRuleMono(samples, numSamples, [this](float* x, int n) { convolveMono(x, n); });
}

void NewAmpIRLoader::convolveStereo(float* left, float* right, int numSamples)
{
    convolution_.commit();
    convolution_.processStereo(left, right, numSamples, lowRate_.load(std::memory_order_relaxed));
}

void NewAmpIRLoader::convolveMono(float* samples, int numSamples)
{
    convolution_.commit();
    convolution_.processMono(samples, numSamples, lowRate_.load(std::memory_order_relaxed));
}
