#pragma once
// The processor's 45 automatable parameters: identifier, name, kind, choices, default, the module
// parameter each one drives and the follow-up it asks for. Hosts and saved projects depend on every
// row; append only.
#include <array>
#include <cstddef>

namespace gt
{
constexpr int kNumParameters = 45;

enum class ParameterKind
{
    Switch,
    Choice,
    Continuous
};

// Which module(s) receive a parameter through FxBase::setParameter.
enum class ModuleTarget
{
    None,
    NoiseGate,
    AllAmps, // all three amplifier models receive the value; only the target model the follow-up
    Cabinet,
    IrLoader,
    OutputFilter,
    Limiter
};

// The editor refresh flag a follow-up raises after it returns.
enum class FollowUpFlag
{
    None,
    CabinetLayout,
    CabinetA,
    CabinetB,
    MicrophoneA,
    MicrophoneB
};

struct ParameterRow
{
    const char* name;
    ParameterKind kind;
    const char* const* choices; // choice texts, nullptr unless kind is Choice
    int numChoices;
    float defaultValue; // switch 0 or 1, choice index, or the continuous value
    ModuleTarget module;
    int moduleParameter; // -1 when module is None
    FollowUpFlag flag;
    bool foldAxis; // microphone axis: the module receives |2v - 1|
};

// Row i describes parameter index i.
const std::array<ParameterRow, kNumParameters>& parameterTable();

// The value the modules act on: a switch is on at 0.5 and above, the other kinds as they are.
inline float actedValue(int index, float value) noexcept
{
    return parameterTable()[static_cast<size_t>(index)].kind == ParameterKind::Switch
               ? (value >= 0.5f ? 1.0f : 0.0f)
               : value;
}

// "GTsr_" and six digits of 10 x index: "GTsr_000000" ... "GTsr_000440".
std::array<char, 12> parameterIdentifier(int index);

namespace param
{
// Every parameter's index, by the name in its row; address parameters through these only.
constexpr int onBypass = 0;
constexpr int inputChannel = 1;
constexpr int inputVolume = 2;
constexpr int gateOn = 3;
constexpr int gateThr = 4;
constexpr int gateAtt = 5;
constexpr int gateDec = 6;
constexpr int oversampling = 7;
constexpr int ampOn = 8;
constexpr int ampType = 9;
constexpr int ampChannel = 10;
constexpr int ampGain = 11;
constexpr int ampLow = 12;
constexpr int ampMid = 13;
constexpr int ampHigh = 14;
constexpr int ampPresence = 15;
constexpr int ampBias = 16;
constexpr int ampSag = 17;
constexpr int ampMaster = 18;
constexpr int stereoCabIrOn = 19;
constexpr int cabOnA = 20;
constexpr int cabTypeA = 21;
constexpr int micTypeA = 22;
constexpr int micPhaseOnA = 23;
constexpr int micAngledOnA = 24;
constexpr int micAxisA = 25;
constexpr int micDistanceA = 26;
constexpr int micPanningA = 27;
constexpr int micVolumeA = 28;
constexpr int cabOnB = 29;
constexpr int cabTypeB = 30;
constexpr int micTypeB = 31;
constexpr int micPhaseOnB = 32;
constexpr int micAngledOnB = 33;
constexpr int micAxisB = 34;
constexpr int micDistanceB = 35;
constexpr int micPanningB = 36;
constexpr int micVolumeB = 37;
constexpr int micMixAB = 38;
constexpr int autoIrResampleOn = 39;
constexpr int outputFilterOn = 40;
constexpr int outputHighpass = 41;
constexpr int outputLowpass = 42;
constexpr int outputVolume = 43;
constexpr int limiterOn = 44;
} // namespace param
} // namespace gt
