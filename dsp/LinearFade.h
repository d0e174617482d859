#pragma once
// The per-sample step of the chain's linear fades (the effects' on/off switch, the amplifier model's
// fades in and out): one rule, so every fade ends on the same sample for the same step.

namespace gt
{
// One step of a fade either way: the rising weight grows by `step` and the falling one shrinks by it
// until the rising one has reached 1; the step after that sets them to exactly 1 and 0 and returns
// true (the fade has ended). The weights are single precision, as the mixes that use them.
inline bool advanceFade(float& rising, float& falling, float step) noexcept
{
    if (rising < 1.0f)
    {
        rising += step;
        falling -= step;
        return false;
    }
    rising = 1.0f;
    falling = 0.0f;
    return true;
}
} // namespace gt
