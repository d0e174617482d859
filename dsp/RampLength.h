#pragma once
// The length of the chain's fades and parameter ramps, by sample-rate band, so that a ramp lasts
// about as long at every common rate and the modules' fades stay in step with each other.

namespace gt
{
// 1024 samples below 34050 Hz, 2048 below 68000 Hz, 4096 below 136000 Hz, else 8192 (also for any
// rate that fails these tests, such as NaN). A float rate converts to double exactly, so float and
// double callers fall into the same bands.
constexpr int rampLengthForRate(double rate) noexcept
{
    if (rate < 34050.0)
        return 1024;
    if (rate < 68000.0)
        return 2048;
    if (rate < 136000.0)
        return 4096;
    return 8192;
}
} // namespace gt
