#pragma once
// The amplifiers' passive networks as per-sample filter elements. Each stage stores its knobs,
// and update() turns them into an analog prototype (modules/CircuitPrototypes.h) that the filter base
// discretises at the element's own rate. Setters only store; nothing changes before update().
// A new stage outputs silence until its owner first calls update().
//
// Threads: setters and update() run on whichever thread changes a parameter; the knobs are atomics
// so two such threads never race, and the coefficients reach the audio thread through the filter
// base's hand-over (adopted at the owner's next ramp start).
#include "dsp/AnalogPrototypeFilters.h"
#include "modules/CircuitPrototypes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace circuit
{
// A knob value written by control threads.
class Knob
{
  public:
    void set(float v) noexcept { value_.store(v, std::memory_order_relaxed); }
    float get() const noexcept { return value_.load(std::memory_order_relaxed); }

  private:
    std::atomic<float> value_{0.0f};
};

template <class Filter, std::size_t Order> void send(Filter& filter, const Prototype<Order>& p)
{
    filter.setAnalogCoefficients(p.den.data(), p.num.data());
}

// A filter element whose analog prototype is Network(knob 0, knob 1, ...): reset at construction,
// update() sends the prototype of the knobs as they stand.
template <class Filter, auto Network, std::size_t NumKnobs> class Stage : public Filter
{
  public:
    Stage() { this->reset(); }
    void update() override { send(*this, prototype()); }
    auto prototype() const { return prototypeOf(std::make_index_sequence<NumKnobs>{}); }

  protected:
    void setKnob(std::size_t index, float x) { knobs_[index].set(x); }

  private:
    template <std::size_t... I> auto prototypeOf(std::index_sequence<I...>) const
    {
        return Network(knobs_[I].get()...);
    }

    std::array<Knob, NumKnobs> knobs_;
};

template <class Filter, auto Network> class GainStage final : public Stage<Filter, Network, 1>
{
  public:
    void setGain(float x) { this->setKnob(0, x); }
};

class PresenceStage final : public Stage<ModSZBase1y, presence, 1>
{
  public:
    void setPresence(float x) { setKnob(0, x); }
};

// Fixed network: its coefficients apply at once, no ramp.
template <auto Network> class FixedStage final : public Stage<SZBase2s, Network, 0>
{
};

// Knobs in the networks' argument order: low, mid, high (and master).
template <auto Network, std::size_t NumKnobs>
class ToneStackStage final : public Stage<ModSZBase3y, Network, NumKnobs>
{
  public:
    void setLow(float x) { this->setKnob(0, x); }
    void setMid(float x) { this->setKnob(1, x); }
    void setHigh(float x) { this->setKnob(2, x); }
    void setMaster(float x) requires(NumKnobs == 4) { this->setKnob(3, x); }
};
} // namespace circuit

using JTM45GainStageClean = circuit::GainStage<ModSZBase1y, circuit::jtm45GainClean>;
using JTM45GainStageDrive = circuit::GainStage<ModSZBase3y, circuit::jtm45GainDrive>;
using JTM45ToneStackStage = circuit::ToneStackStage<circuit::jtm45ToneStack, 4>;
using JTM45PresenceStage = circuit::PresenceStage;

using M800GainStage = circuit::GainStage<ModSZBase3y, circuit::m800Gain>;
using M800PostSecondTubeStage = circuit::FixedStage<circuit::m800PostSecondTube>;
using M800ToneStackStage = circuit::ToneStackStage<circuit::m800ToneStack, 4>;
using M800PresenceStage = circuit::PresenceStage;

using M900CleanGainStage = circuit::GainStage<ModSZBase2y, circuit::m900CleanGain>;
using M900DriveGainStage = circuit::GainStage<ModSZBase3y, circuit::m900DriveGain>;
using M900DrivePostFirstTubeStage = circuit::FixedStage<circuit::m900DrivePostFirstTube>;
using M900ToneStackStage = circuit::ToneStackStage<circuit::m900ToneStack, 3>;
class M900MasterStage final : public circuit::Stage<ModSZBase2y, circuit::m900Master, 1>
{
  public:
    void setMaster(float x) { setKnob(0, x); }
};
using M900PresenceStage = circuit::PresenceStage;
