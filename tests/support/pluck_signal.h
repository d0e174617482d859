#pragma once
// A guitar played into the input: an open E5 power chord strummed low to high, then a single A note
// picked on top of the ringing chord, each string a plucked-string model (a delay line fed with a
// noise burst and closed through a two-point average). Peaks at -12 dBFS, like a passive pickup into
// an audio interface. Deterministic: the same samples on every run and machine.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace gt::test
{
inline std::vector<float> pluckSignal(double sampleRate = 48000.0, double seconds = 2.0)
{
    const auto length = static_cast<size_t>(sampleRate * seconds);
    std::vector<double> out(length, 0.0);
    std::uint32_t seed = 0x9e3779b9u;
    auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    };
    struct Note
    {
        double frequency, start, level;
    };
    // E2, B2, E3 strummed 12 ms apart; A3 picked at 1.0 s.
    constexpr Note notes[] = {
        {82.41, 0.020, 1.0}, {123.47, 0.032, 0.8}, {164.81, 0.044, 0.7}, {220.0, 1.000, 0.9}};
    for (const auto& note : notes)
    {
        const auto period =
            std::max<size_t>(2, static_cast<size_t>(std::lround(sampleRate / note.frequency)));
        std::vector<double> line(period);
        double previous = 0.0;
        for (auto& v : line) // a pick is softer than white noise: one pole of smoothing
            v = previous = 0.5 * previous + 0.5 * noise();
        const auto begin = static_cast<size_t>(note.start * sampleRate);
        size_t index = 0;
        for (size_t n = begin; n < length; ++n)
        {
            const size_t next = (index + 1) % period;
            const double y = line[index];
            line[index] = 0.996 * 0.5 * (line[index] + line[next]);
            index = next;
            out[n] += note.level * y;
        }
    }
    double peak = 0.0;
    for (double v : out)
        peak = std::max(peak, std::fabs(v));
    const double scale = peak > 0.0 ? 0.25 / peak : 0.0;
    std::vector<float> result(length);
    for (size_t n = 0; n < length; ++n)
        result[n] = static_cast<float>(out[n] * scale);
    return result;
}
} // namespace gt::test
