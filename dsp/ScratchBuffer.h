#pragma once
#include <algorithm>
#include <cstring>
#include <memory>

// A module's scratch float buffer that knows its capacity: a request without reallocation never
// writes past what was allocated, and a request larger than the capacity reallocates.
// Allocates only in allocate(), which runs while preparing, never on the audio thread.
class ScratchBuffer
{
  public:
    // Reallocates when asked to or when numSamples exceeds the capacity, then zeroes numSamples.
    void allocate(int numSamples, bool reallocate)
    {
        numSamples = std::max(numSamples, 0);
        if (reallocate || numSamples > capacity_)
        {
            data_.reset(numSamples > 0 ? new float[static_cast<size_t>(numSamples)] : nullptr);
            capacity_ = numSamples;
        }
        if (numSamples > 0)
            std::memset(data_.get(), 0, sizeof(float) * static_cast<size_t>(numSamples));
    }
    void release()
    {
        data_.reset();
        capacity_ = 0;
    }
    float* data() noexcept { return data_.get(); }
    const float* data() const noexcept { return data_.get(); }
    int capacity() const noexcept { return capacity_; }

  private:
    std::unique_ptr<float[]> data_;
    int capacity_ = 0;
};
