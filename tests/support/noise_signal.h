#pragma once
// A reproducible test signal: white noise, uniform in [-amplitude, amplitude], from a generator
// seeded by the caller, so a failing run gives the same samples again.
#include <cstddef>
#include <random>
#include <vector>

namespace gt::test
{
inline std::vector<float> uniformNoise(std::size_t n, unsigned seed, float amplitude)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}
} // namespace gt::test
