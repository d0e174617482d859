#pragma once
#include <cmath>
#include <concepts>

namespace gt
{
// The system's knob taper u(x) = (81^x - 1) * 0.0125: 0 at 0, 0.1 at 0.5, 1 at 1. The modules and
// the amplifiers' potentiometers use it in single precision on purpose (the laws and the stored
// coefficients built on it are defined on those float values); the knobs' texts in double.
template <std::floating_point T> T knobLaw(T x)
{
    return (std::pow(T(81), x) - T(1)) * T(0.0125);
}

// The knob position x of a taper value u: the inverse of knobLaw.
template <std::floating_point T> T knobLawInverse(T u)
{
    return std::log(u * T(80) + T(1)) / std::log(T(81));
}

// A range laid out along the knob law: low + span u(x).
struct KnobLawRange
{
    double low;
    double span;

    template <std::floating_point T> T valueAt(T x) const { return T(low) + T(span) * knobLaw(x); }
    // The knob position of a value in the range.
    template <std::floating_point T> T positionOf(T value) const
    {
        return knobLawInverse((value - T(low)) / T(span));
    }
};
} // namespace gt
