// Opening an instance plans the convolvers' transforms from the wisdom the build measured, instead
// of timing candidate algorithms on the opening path.
#include "dsp/RealFft.h"
#include "dsp/RealFftPlans.h"
#include "modules/ZeroLatencyConvolution.h"

#include <gtest/gtest.h>

#include <fftw3.h>

TEST(ConvolverPlans, EveryConvolverSizeIsPlannedFromTheBuildsWisdom)
{
    // A size no convolver uses: the process's first plan, which brings the build's wisdom in.
    RealFft first(16);
    for (const int n : ZeroLatencyConvolution::kFftSizes)
    {
        fftwf_plan forward = nullptr, inverse = nullptr;
        // FFTW_WISDOM_ONLY gives no plan unless wisdom answers the problem: nothing is measured.
        EXPECT_TRUE(realfft::makePlans(n, realfft::kPlannerRigour | FFTW_WISDOM_ONLY, forward, inverse))
            << "size " << n;
        if (forward != nullptr)
            fftwf_destroy_plan(forward);
        if (inverse != nullptr)
            fftwf_destroy_plan(inverse);
    }
}
