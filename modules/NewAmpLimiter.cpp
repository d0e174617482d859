#include "modules/NewAmpLimiter.h"

#include <cmath>

namespace
{
constexpr int kMask = NewAmpLimiter::kRingSize - 1;
constexpr EffectParameterInfo kParameters[NewAmpLimiter::NumParameters] = {{"onBypass", 0.0f}};

// Non-finite samples count as silence; then the single-precision 1e-20 offset, widened.
inline double ringValue(float x)
{
    if (!std::isfinite(x))
        x = 0.0f;
    return static_cast<double>(x + 1e-20f);
}
} // namespace

NewAmpLimiter::NewAmpLimiter() : CrossfadedEffect(kParameters, NumParameters)
{
    setParameterArray(values_.data(), 0);
    setModuleName("New Amp Limiter");
    crossfade_.setRequestedOn(false);
    NewAmpLimiter::clearState();
}

int NewAmpLimiter::windowForRate(float rate)
{
    if (rate < 23025.0f)
        return 11;
    if (rate < 34050.0f)
        return 12;
    if (rate < 46000.0f)
        return 22;
    if (rate < 68000.0f)
        return 24;
    if (rate < 92000.0f)
        return 44;
    if (rate < 136200.0f)
        return 48;
    if (rate < 184200.0f)
        return 88;
    return 96;
}

void NewAmpLimiter::setSampleRate(float rate)
{
    ModuleModel::setSampleRate(rate);
    window_ = windowForRate(rate);
    ceiling_ = static_cast<double>(std::exp(-0.011512926f)); // -0.1 dB
    // c^(N+1) = 1/101: the envelope covers 99 % of a step within the window plus one sample.
    const double c = std::exp(std::log(1.0 / 101.0) / static_cast<double>(window_ + 1));
    attackCoefficient_ = 1.0 - c;
    // Mean of c^2 .. c^(N+1): how much of the previous mean the new detector value must make up.
    const double cc = 1.0 - attackCoefficient_;
    double sum = 0.0;
    for (int i = 0; i < window_; ++i)
        sum += std::pow(cc, static_cast<double>(window_ - i + 1));
    meanWeight_ = (1.0 / static_cast<double>(window_)) * sum;
    releaseCoefficient_ = std::exp(-1.0 / static_cast<double>(rate * 0.1f));
}

void NewAmpLimiter::clearState()
{
    inputLeft_.fill(0.0);
    inputRight_.fill(0.0);
    envelope_.fill(0.0);
    detector_.fill(0.0);
    peakAge_ = 255;
    average_ = 0.0;
    position_ = 0;
}

void NewAmpLimiter::limitStereo(float* left, float* right, int numSamples)
{
    limit<true>(left, right, numSamples);
}

void NewAmpLimiter::limitMono(float* samples, int numSamples)
{
    limit<false>(samples, nullptr, numSamples);
}

template <bool Stereo> void NewAmpLimiter::limit(float* left, float* right, int numSamples)
{
    const int n = window_;
    const double k = meanWeight_;
    const double window = static_cast<double>(n);
    for (int i = 0; i < numSamples; ++i)
    {
        const int p = position_ & kMask;
        inputLeft_[p] = ringValue(left[i]);
        double a = std::fabs(inputLeft_[p]);
        if constexpr (Stereo)
        {
            inputRight_[p] = ringValue(right[i]);
            const double ar = std::fabs(inputRight_[p]);
            a = a > ar ? a : ar;
        }

        // Detector: the level that would bring the window mean up to a within the window.
        const double e = (a - k * average_) / (1.0 - k);
        const double d = a > e ? a : e;
        detector_[p] = d;

        // Maximum of the last n detector values, tracked by the age of the current maximum.
        double m;
        if (peakAge_ <= n - 1)
        {
            const double old = detector_[(p - peakAge_) & kMask];
            if (d >= old)
            {
                m = d;
                peakAge_ = 0;
            }
            else
            {
                m = old;
            }
        }
        else
        {
            // Rescan newest to oldest; of equal values the oldest wins.
            m = d;
            peakAge_ = 0;
            for (int age = 1; age < n; ++age)
            {
                const double v = detector_[(p - age) & kMask];
                if (v >= m)
                {
                    m = v;
                    peakAge_ = age;
                }
            }
        }
        ++peakAge_;

        const double h = m > average_ ? attackCoefficient_ : releaseCoefficient_;
        envelope_[p] = h * envelope_[(p - 1) & kMask] + (1.0 - h) * m;

        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += envelope_[(p - j) & kMask];
        average_ = sum / window;

        // Below a mean of 1 (silence included) nothing is limited.
        const double gain = average_ > 1.0 ? 1.0 / average_ : 1.0;
        const int delayed = (p - n + 1) & kMask;
        left[i] = static_cast<float>(gain * inputLeft_[delayed] * ceiling_);
        if constexpr (Stereo)
            right[i] = static_cast<float>(gain * inputRight_[delayed] * ceiling_);
        position_ = p + 1;
    }
}
