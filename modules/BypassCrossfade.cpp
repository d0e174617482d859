/*
 * Out-of-line switch rules: resetting snaps the state and weights to the requested switch, and a
 * handed-over change starts a fade.
 */
#include "modules/BypassCrossfade.h"

void BypassCrossfade::resetRule(float sampleRate)
{
    const bool on = getRequestedOn();
    // Matching the handed-over value to the applied one keeps the next block start from starting a
    // fade.
    handedOverOn_.store(on, std::memory_order_relaxed);
    appliedOn_ = on;
    if (on)
    {
        state_.store(On, std::memory_order_relaxed);
        wetWeight_ = 1.0f;
        dryWeight_ = 0.0f;
    }
    else
    {
        state_.store(Off, std::memory_order_relaxed);
        dryWeight_ = 1.0f;
        wetWeight_ = 0.0f;
    }
    fadeLength_ = gt::rampLengthForRate(sampleRate);
    step_ = 1.0f / static_cast<float>(fadeLength_);
}

void BypassCrossfade::applySwitchRule()
{
    const bool on = handedOverOn_.load(std::memory_order_acquire);
    if (on == appliedOn_)
        return;
    // The weights stay put, so a reversal mid-fade continues from the current mix.
    state_.store(on ? FadingIn : FadingOut, std::memory_order_relaxed);
    appliedOn_ = on;
}

void BypassCrossfade::finishFade()
{
    if (getState() == FadingIn)
    {
        wetWeight_ = 1.0f;
        dryWeight_ = 0.0f;
        state_.store(On, std::memory_order_relaxed);
    }
    else if (getState() == FadingOut)
    {
        dryWeight_ = 1.0f;
        wetWeight_ = 0.0f;
        state_.store(Off, std::memory_order_relaxed);
    }
}
