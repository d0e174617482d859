/*
 * Turns analog prototype coefficients into normalised discrete sets with the bilinear transform,
 * and hands each set from the control side to the audio side. setAnalogCoefficients discretises at
 * the rate stored at that moment and publishes the set. The audio side takes it in adoptFirst,
 * startRamp or adopt. A set rejected by discretisePrototype is dropped and the previous
 * coefficients stay in use. initialise discards anything still pending.
 */
#include "dsp/AnalogPrototypeFilters.h"

#include <algorithm>

// Recursive; any n of zero or below gives 1, and factorial(4) = 24.
double SZBase::factorial(int n)
{
    return n <= 0 ? 1.0 : static_cast<double>(n) * factorial(n - 1);
}

// For order 1, coefficients {1, tau} and c = 2 x rate, power 0 gives 1 + tau c and power 1 gives 1
// - tau c.
double SZBase::bilinearDiscretise(const double* coefficients, int order, int power, double sampleRate)
{
    const double c = 2.0 * sampleRate;
    double sum = 0.0;
    double cPower = 1.0; // c^i
    for (int i = 0; i <= order; ++i)
    {
        // sum_j (-1)^j C(i, j) C(N - i, k - j)
        double inner = 0.0;
        // These bounds keep every factorial argument zero or above.
        for (int j = std::max(0, i + power - order); j <= std::min(i, power); ++j)
        {
            const double binomials =
                factorial(i) * factorial(order - i) /
                (factorial(i - j) * factorial(j) * factorial(power - j) * factorial(order - i - power + j));
            inner += (j % 2 == 0 ? binomials : -binomials);
        }
        sum += coefficients[i] * cPower * inner;
        cPower *= c;
    }
    return sum;
}

template <int N>
bool discretisePrototype(const double* denominator, const double* numerator, double rate,
                         DiscreteCoefficientSet<N>& s)
{
    const double a0 = SZBase::bilinearDiscretise(denominator, N, 0, rate);
    // The negated test also rejects NaN, since NaN != 0.0 is true.
    if (!(a0 != 0.0) || !std::isfinite(a0))
        return false;
    s.a0 = a0;
    s.a[0] = 1.0;
    bool finite = true;
    for (int k = 1; k <= N; ++k)
    {
        // Dividing by a0 makes the z^0 denominator term 1, which is why a[0] is set to 1 and never
        // read.
        s.a[k] = SZBase::bilinearDiscretise(denominator, N, k, rate) / a0;
        finite = finite && std::isfinite(s.a[k]);
    }
    for (int k = 0; k <= N; ++k)
    {
        s.b[k] = SZBase::bilinearDiscretise(numerator, N, k, rate) / a0;
        finite = finite && std::isfinite(s.b[k]);
    }
    // On false, s may be partly written; both callers drop it without publishing.
    return finite;
}
template bool discretisePrototype<1>(const double*, const double*, double, DiscreteCoefficientSet<1>&);
template bool discretisePrototype<2>(const double*, const double*, double, DiscreteCoefficientSet<2>&);
template bool discretisePrototype<3>(const double*, const double*, double, DiscreteCoefficientSet<3>&);

template <int N>
void RampedSZBase<N>::setAnalogCoefficients(const double* denominator, const double* numerator)
{
    DiscreteCoefficientSet<N> set;
    if (!discretisePrototype<N>(denominator, numerator, static_cast<double>(getSampleRate()), set))
        return;
    exchange_.publish([&set](DiscreteCoefficientSet<N>& slot) { slot = set; });
}

// current_ and paired_ are zeroed together so the stereo path agrees with the mono one; first_
// makes the next published set apply at once.
template <int N> void RampedSZBase<N>::initialise()
{
    a0_ = 1.0;
    std::fill(std::begin(target_), std::end(target_), 0.0);
    std::fill(std::begin(current_), std::end(current_), 0.0);
    pairCoefficients();
    std::fill(std::begin(start_), std::end(start_), 0.0);
    std::fill(std::begin(step_), std::end(step_), 0.0);
    rampPosition_ = 0;
    first_ = true;
    pending_ = false;
    exchange_.discard();
}

// The targets are copied straight into current_, so there is no ramp. pending_ makes the next
// startRamp run a ramp of rampLength_ samples with step zero, during which the block forms go
// sample by sample.
template <int N> void RampedSZBase<N>::adoptFirst()
{
    const DiscreteCoefficientSet<N>* s = exchange_.take();
    if (s == nullptr)
        return;
    loadTargets(*s);
    std::copy(std::begin(target_), std::end(target_), std::begin(current_));
    pairCoefficients();
    first_ = false;
    pending_ = true; // the next ramp start runs a ramp with zero steps
    rampPosition_ = rampLength_;
}

// Example: current 0.5, target 0.9, length 2048: step ≈ 0.000195, tick gives 0.7 at position 1024
// and copies the exact target at 2048.
template <int N> void RampedSZBase<N>::startRamp()
{
    if (first_)
        adoptFirst();
    else if (const DiscreteCoefficientSet<N>* s = exchange_.take())
    {
        loadTargets(*s);
        pending_ = true;
    }
    if (!pending_)
        return;
    for (int k = 0; k < kCoefficients; ++k)
    {
        start_[k] = current_[k];
        step_[k] = (target_[k] - current_[k]) * inverseRampLength_;
    }
    rampPosition_ = 0;
    pending_ = false;
}

template class RampedSZBase<1>;
template class RampedSZBase<2>;
template class RampedSZBase<3>;

// Uses a ramp length of 2048 until setSampleRate sets one from the rate; coefficients are reset
// before the histories.
ModSZBase1y::ModSZBase1y()
{
    setRampLength(2048);
    initialise();
    clearState();
}

ModSZBase2y::ModSZBase2y()
{
    setRampLength(2048);
    initialise();
    clearState();
}

ModSZBase3y::ModSZBase3y()
{
    setRampLength(2048);
    initialise();
    clearState();
}

void SZBase2s::setAnalogCoefficients(const double* denominator, const double* numerator)
{
    DiscreteCoefficientSet<2> set;
    if (!discretisePrototype<2>(denominator, numerator, static_cast<double>(getSampleRate()), set))
        return;
    exchange_.publish([&set](DiscreteCoefficientSet<2>& slot) { slot = set; });
}

void SZBase2s::initialise()
{
    a0_ = 1.0;
    std::fill(std::begin(c_), std::end(c_), 0.0);
    pairCoefficients();
    exchange_.discard();
}

// Unlike the ramped filters, the set applies at once; pairCoefficients keeps the stereo copy in
// step with c_.
void SZBase2s::adopt()
{
    const DiscreteCoefficientSet<2>* s = exchange_.take();
    if (s == nullptr)
        return;
    a0_ = s->a0;
    c_[0] = s->a[1];
    c_[1] = s->a[2];
    c_[2] = s->b[0];
    c_[3] = s->b[1];
    c_[4] = s->b[2];
    pairCoefficients();
}
