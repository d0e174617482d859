#include "resources/amptables/AmpTables.h"

// Symbols defined by the generated assembler file (amptables_data.S).
#define GT_AMPTABLES_PAIR(model)                                                                             \
    extern const float gt_amptables_##model##_valvePair1Components[];                                        \
    extern const float gt_amptables_##model##_valvePair1Weights[];                                           \
    extern const float gt_amptables_##model##_valvePair1Means[];                                             \
    extern const float gt_amptables_##model##_valvePair2Components[];                                        \
    extern const float gt_amptables_##model##_valvePair2Weights[];                                           \
    extern const float gt_amptables_##model##_valvePair2Means[];

extern "C"
{
    GT_AMPTABLES_PAIR(jtm45)
    GT_AMPTABLES_PAIR(jcm800)
    GT_AMPTABLES_PAIR(jcm900)
    extern const float gt_amptables_jtm45_preAmpValve[];
    extern const float gt_amptables_jtm45_powerValve[];
    extern const float gt_amptables_jtm45_pushPull[];
    extern const float gt_amptables_jcm800_preAmpValve1[];
    extern const float gt_amptables_jcm800_preAmpValve2[];
    extern const float gt_amptables_jcm800_powerValve[];
    extern const float gt_amptables_jcm800_pushPull[];
    extern const float gt_amptables_jcm900_diode[];
    extern const float gt_amptables_jcm900_driveValve[];
    extern const float gt_amptables_jcm900_lateValve[];
    extern const float gt_amptables_jcm900_powerValve[];
    extern const float gt_amptables_jcm900_pushPull[];
}

namespace gt::amptables
{
namespace
{
constexpr ValvePair pair(float stateMaximum, const float* c1, const float* w1, const float* m1,
                         const float* c2, const float* w2, const float* m2)
{
    return {-10.0f,       10.0f,       kValvePairInputPoints, 0.0f, stateMaximum, kValvePairStatePoints,
            {c1, w1, m1}, {c2, w2, m2}};
}

#define GT_AMPTABLES_PAIR_ARRAYS(model)                                                                      \
    gt_amptables_##model##_valvePair1Components, gt_amptables_##model##_valvePair1Weights,                   \
        gt_amptables_##model##_valvePair1Means, gt_amptables_##model##_valvePair2Components,                 \
        gt_amptables_##model##_valvePair2Weights, gt_amptables_##model##_valvePair2Means

constexpr Curve valve(const float* data, float limit)
{
    return {data, kValveCurvePoints, -limit, limit};
}
} // namespace

const Jtm45Tables& jtm45Tables()
{
    static const Jtm45Tables t{
        pair(2.0f, GT_AMPTABLES_PAIR_ARRAYS(jtm45)),
        valve(gt_amptables_jtm45_preAmpValve, 320.0f),
        valve(gt_amptables_jtm45_powerValve, 220.0f),
        valve(gt_amptables_jtm45_pushPull, 520.0f),
    };
    return t;
}

const Jcm800Tables& jcm800Tables()
{
    static const Jcm800Tables t{
        pair(4.0f, GT_AMPTABLES_PAIR_ARRAYS(jcm800)),    valve(gt_amptables_jcm800_preAmpValve1, 180.0f),
        valve(gt_amptables_jcm800_preAmpValve2, 180.0f), valve(gt_amptables_jcm800_powerValve, 240.0f),
        valve(gt_amptables_jcm800_pushPull, 480.0f),
    };
    return t;
}

const Jcm900Tables& jcm900Tables()
{
    static const Jcm900Tables t{
        pair(4.0f, GT_AMPTABLES_PAIR_ARRAYS(jcm900)),
        Curve{gt_amptables_jcm900_diode, kDiodeCurvePoints, -130.0f, 130.0f},
        valve(gt_amptables_jcm900_driveValve, 140.0f),
        valve(gt_amptables_jcm900_lateValve, 3.0f),
        valve(gt_amptables_jcm900_powerValve, 120.0f),
        valve(gt_amptables_jcm900_pushPull, 480.0f),
    };
    return t;
}

} // namespace gt::amptables
