#pragma once
// Which amplifier models the audio thread runs.

namespace gt
{
// Which models the audio thread runs: the one heard, the one it fades to, and whether it fades.
// Published as one value so a reader never mixes two states.
struct AmpState
{
    int active = 0;
    int target = 0;
    bool fadeActive = false;
};
} // namespace gt
