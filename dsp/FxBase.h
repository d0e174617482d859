#pragma once
#include "dsp/DspBase.h"

#include <algorithm>
#include <atomic>

// A block stage with indexed parameters normalised to 0..1, a block size and scratch buffers.
// The concrete module owns its parameter array and hands it over with setParameterArray.
// Parameter values are written by control threads and read by the audio thread, so the array
// holds atomics.
class FxBase : public FxModuleBase
{
  public:
    FxBase() = default;

    virtual void setParameter(int index, float value) = 0;
    virtual void parameterChanged(int index) = 0;
    virtual float getDefaultParameterValue(int index) = 0;
    // The stored value; 0 without an array or for an index outside the array.
    virtual float getParameter(int index)
    {
        if (parameters_ == nullptr || index < 0 || index >= numParameters_)
            return 0.0f;
        return parameters_[index].load(std::memory_order_relaxed);
    }
    virtual const std::atomic<float>* getParameterValues() { return parameters_; }
    virtual const char* getParameterName(int index) = 0;
    virtual int getNumParameters() { return numParameters_; }
    virtual void prepare(int blockSize, bool reallocate) = 0;
    virtual int getBlockSize() { return blockSize_.load(std::memory_order_relaxed); }
    virtual void allocateBuffers(int numSamples, bool reallocate) = 0;
    virtual void reapplyParameters() = 0;

  protected:
    void setParameterArray(std::atomic<float>* values, int count)
    {
        parameters_ = values;
        numParameters_ = count;
    }
    // Stores a value in the array when the index is inside it.
    void storeParameter(int index, float value)
    {
        if (parameters_ != nullptr && index >= 0 && index < numParameters_)
            parameters_[index].store(value, std::memory_order_relaxed);
    }
    void setBlockSizeValue(int blockSize) { blockSize_.store(blockSize, std::memory_order_relaxed); }

    // Runs fn(offset, length) over the block in pieces no longer than the prepared block size, so a
    // block longer than announced never grows buffers on the audio thread. Before any prepare the
    // block is handed over whole.
    template <typename Fn> void forEachChunk(int numSamples, Fn&& fn)
    {
        const int size = getBlockSize();
        const int step = size > 0 ? size : numSamples;
        for (int offset = 0; offset < numSamples; offset += step)
            fn(offset, std::min(step, numSamples - offset));
    }

  private:
    std::atomic<float>* parameters_ = nullptr;
    int numParameters_ = 0;
    std::atomic<int> blockSize_{0};
};
