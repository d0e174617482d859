#include "dsp/IrResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

IrResampler::IrResampler(const double* input, int length, int sourceRate, int targetRate, int maxOutputLength)
{
    valid_ = input != nullptr && length >= 1 && sourceRate >= kMinRate && sourceRate <= kMaxRate &&
             targetRate >= kMinRate && targetRate <= kMaxRate && maxOutputLength >= 0;
    if (!valid_)
        return;

    const std::int64_t fullLength = static_cast<std::int64_t>(length) * targetRate / sourceRate;
    outputLength_ = static_cast<int>(std::min<std::int64_t>(fullLength, maxOutputLength));
    step_ = static_cast<double>(sourceRate) / static_cast<double>(targetRate);
    filterInputFirst_ = sourceRate >= targetRate;

    // The last output reads nodes up to floor((outputLength - 1) * step) + 3; the low-pass is causal,
    // so input beyond that cannot change the output.
    std::int64_t needed = 0;
    if (outputLength_ > 0)
        needed = static_cast<std::int64_t>(std::floor(static_cast<double>(outputLength_ - 1) * step_)) + 4;
    inputLength_ = static_cast<int>(std::min<std::int64_t>(needed, length));
    input_.assign(input, input + inputLength_);
    output_.assign(static_cast<std::size_t>(outputLength_), 0.0);

    lowpass_.setSampleRate(static_cast<float>(std::max(sourceRate, targetRate)));
    lowpass_.setMode(1.0f);
    lowpass_.updateCoefficients();
}

const double* IrResampler::convert()
{
    if (converted_ || !valid_)
        return output_.data();
    converted_ = true;

    if (filterInputFirst_)
        for (double& x : input_)
            lowpass_.processInPlace(&x);

    const std::int64_t n = inputLength_;
    auto node = [this, n](std::int64_t k) { return k < n ? input_[static_cast<std::size_t>(k)] : 0.0; };
    for (int i = 0; i < outputLength_; ++i)
    {
        const double t = static_cast<double>(i) * step_;
        const double jf = std::floor(t);
        const double a = t - jf;
        const auto j = static_cast<std::int64_t>(jf);
        const double d0 = node(j), d1 = node(j + 1), d2 = node(j + 2), d3 = node(j + 3);
        const double am1 = a - 1.0, am2 = a - 2.0, am3 = a - 3.0;
        output_[static_cast<std::size_t>(i)] = -(am1 * am2 * am3) * 0.1666666666666667 * d0 +
                                               a * am2 * am3 * 0.5 * d1 - a * am1 * am3 * 0.5 * d2 +
                                               a * am1 * am2 * 0.1666666666666667 * d3;
    }

    if (!filterInputFirst_)
        for (double& y : output_)
            lowpass_.processInPlace(&y);
    return output_.data();
}
