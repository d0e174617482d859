/*
 * Validates and precomputes the table readers' ranges, effective rates and per-rate settings, and
 * holds the sag-bias reader's pair processing. The range setters store offset, scale and last
 * index as float and double, so each lookup needs only one add and one multiply. update() derives
 * the effective rate. The PCA reader maps it to a rate index and packs everything a lookup reads
 * into its Grid through refreshGrid. The sag-bias reader turns it into attack, release and
 * envelope low-pass settings.
 */
#include "dsp/TableReaders.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sample rate x 2^k, the factor held to 4 above 68100 Hz and to 2 above 136200 Hz.
float effectiveRateFor(float rate, int k)
{
    // The index is clamped to 0..3, so the factor is 1, 2, 4 or 8. For example, 96000 Hz with k =
    // 3 gives 8, held to 4, so 384000 Hz; 192000 Hz with k = 2 gives 4, held to 2, also 384000 Hz.
    int factor = 1 << std::clamp(k, 0, 3);
    if (rate > 68100.0f)
    {
        factor = std::min(factor, 4);
        if (rate > 136200.0f)
            factor = std::min(factor, 2);
    }
    return static_cast<float>(factor) * rate;
}

// 1 - exp(-1 / (rate x ms x 0.001)) in single precision.
float smoothingCoefficient(float rate, float ms)
{
    // The per-sample coefficient of a one-pole smoother with time constant ms: at 48000 Hz and 10
    // ms, 1 - exp(-1/480) is about 0.00208.
    return 1.0f - std::exp(-1.0f / (rate * ms * 0.001f));
}
} // namespace

bool Table1DReaderBase::setRange(float min, float max, int n)
{
    // !(max > min) also refuses NaN bounds, and the finiteness test refuses spans that overflow
    // float (-FLT_MAX to FLT_MAX); a refusal changes no field.
    if (n < minimumPoints_ || !(max > min) || !std::isfinite(max - min))
        return false;
    numPoints_ = n;
    numPointsCopy_ = n;
    last_ = n - 1;
    min_ = min;
    max_ = max;
    range_ = max - min;
    offset_ = -min;
    // Entries per unit of input: min -1, max 1 and n 5 give scale 2 and offset 1, so x = 0 lands
    // at position (1 + 0) x 2 = 2, the middle entry.
    scale_ = static_cast<float>(n - 1) / range_;
    offsetD_ = static_cast<double>(offset_);
    scaleD_ = static_cast<double>(scale_);
    lastD_ = static_cast<double>(last_);
    // n - 2 is where the diode reader's four-point interpolation ends.
    topD_ = static_cast<double>(n - 2);
    return true;
}

void Table1DReaderBase::update()
{
    const float rate = effectiveRateFor(getSampleRate(), oversamplingIndex_);
    if (rate != effectiveRate_)
        effectiveRate_ = rate;
}

bool Tube2TableReaderPCA::setRanges(float min1, float max1, int n1, float min2, float max2, int n2)
{
    if (n1 < 2 || n2 < 2 || !(max1 > min1) || !(max2 > min2) || !std::isfinite(max1 - min1) ||
        !std::isfinite(max2 - min2))
        return false;
    n1_ = n1;
    n2_ = n2;
    // The distance from component 0 to component 1 within each component-major table.
    n1n2_ = n1 * n2;
    last1_ = n1 - 1;
    last2_ = n2 - 1;
    min1_ = min1;
    max1_ = max1;
    min2_ = min2;
    max2_ = max2;
    range1_ = max1 - min1;
    offset1_ = -min1;
    scale1_ = static_cast<float>(n1 - 1) / range1_;
    range2_ = max2 - min2;
    offset2_ = -min2;
    scale2_ = static_cast<float>(n2 - 1) / range2_;
    // Lookups read only the Grid, so the new scales act only after this refresh.
    refreshGrid();
    return true;
}

void Tube2TableReaderPCA::setTables(const float* table1, const float* weights1, const float* means1,
                                    const float* table2, const float* weights2, const float* means2)
{
    table1_ = table1;
    weights1_ = weights1;
    means1_ = means1;
    table2_ = table2;
    weights2_ = weights2;
    means2_ = means2;
    // Also reloads the weights and means at the current rate index.
    refreshGrid();
}

void Tube2TableReaderPCA::update()
{
    const float rate = effectiveRateFor(getSampleRate(), oversamplingIndex_);
    // effectiveRate_ starts at -1, so the first update always reaches the switch.
    if (rate == effectiveRate_)
        return;
    effectiveRate_ = rate;
    // Truncated kilohertz: 44100 gives 44, 88200 gives 88, 352800 gives 352.
    switch (static_cast<int>(rate / 1000.0f))
    {
    case 44:
        rateIndex_ = 0;
        break;
    case 48:
        rateIndex_ = 1;
        break;
    case 88:
        rateIndex_ = 2;
        break;
    case 96:
        rateIndex_ = 3;
        break;
    case 176:
        rateIndex_ = 4;
        break;
    case 192:
        rateIndex_ = 5;
        break;
    case 352:
        rateIndex_ = 6;
        break;
    case 384:
        rateIndex_ = 7;
        break;
    default:
        break; // other rates keep the previous weights
    }
    refreshGrid();
}

void Tube2TableReaderPCA::refreshGrid()
{
    Grid& g = grid_;
    g.offset1 = _mm_set1_pd(static_cast<double>(offset1_));
    g.scale1 = _mm_set1_pd(static_cast<double>(scale1_));
    g.last1 = _mm_set1_pd(static_cast<double>(last1_));
    g.n2 = _mm_set1_pd(static_cast<double>(n2_));
    g.offset2 = _mm_set1_pd(static_cast<double>(offset2_));
    g.scale2 = _mm_set1_pd(static_cast<double>(scale2_));
    g.last2 = _mm_set1_pd(static_cast<double>(last2_));
    g.n2Rows = _mm_set1_epi32(n2_);
    g.n1n2 = n1n2_;
    // Grid's table1 stays null unless both tables are set, so the process calls pass samples
    // through.
    const bool tables = table1_ != nullptr && table2_ != nullptr;
    g.table1 = tables ? table1_ : nullptr;
    g.table2 = tables ? table2_ : nullptr;
    const int r = rateIndex_;
    // Weight arrays hold w0 at r and w1 at 8 + r; with any weight or mean array missing, all six
    // factors are zero and both outputs read as zero.
    const bool weighted = weights1_ && means1_ && weights2_ && means2_;
    g.w0a = _mm_set1_ps(weighted ? weights1_[r] : 0.0f);
    g.w1a = _mm_set1_ps(weighted ? weights1_[8 + r] : 0.0f);
    g.meanA = _mm_set1_ps(weighted ? means1_[r] : 0.0f);
    g.w0b = _mm_set1_ps(weighted ? weights2_[r] : 0.0f);
    g.w1b = _mm_set1_ps(weighted ? weights2_[8 + r] : 0.0f);
    g.meanB = _mm_set1_ps(weighted ? means2_[r] : 0.0f);
}

void TubePP1SagBias::setSampleRate(float rate)
{
    Tube1TableReader::setSampleRate(rate);
    // Until update() runs, attack and release both use 10 ms at the plain rate.
    attack_ = smoothingCoefficient(rate, 10.0f);
    release_ = attack_;
    envelopeLowpass_.setSampleRate(rate);
    envelopeLowpass_.setFrequency(10.0f);
    envelopeLowpass_.update();
}

void TubePP1SagBias::update()
{
    // Must come first: it sets the effective rate read just below.
    Tube1TableReader::update();
    const float d = getEffectiveRate();
    attack_ = smoothingCoefficient(d, 10.0f);
    release_ = smoothingCoefficient(d, 20.0f);
    envelopeLowpass_.setSampleRate(d);
    envelopeLowpass_.setFrequency(10.0f);
    envelopeLowpass_.update();
}

void TubePP1SagBias::clearState()
{
    peak_[0] = peak_[1] = 0.0;
    envelope_[0] = envelope_[1] = 0.0;
    envelopeLowpass_.clearState();
}

void TubePP1SagBias::initialise()
{
    envelopeLowpass_.initialise();
    envelopeLowpass_.setFrequency(10.0f);
}

void TubePP1SagBias::processPair(double* a, double* b)
{
    // One envelope for both halves, kept in the left channel's state and fed the larger held
    // input.
    const double m = std::max(envelopeInput(*a), envelopeInput(*b));
    double s = followEnvelope(m, peak_[0], envelope_[0]);
    envelopeLowpass_.processSampleMono(&s);
    // Read once, so both halves get the same offset even if another thread changes it meanwhile.
    const double shift = static_cast<double>(biasOffset_.load(std::memory_order_relaxed));
    const double bias = static_cast<double>(currentBias());
    *a = *a + s + shift + bias;
    *b = *b + s + shift + bias;
    tableLookup(a);
    tableLookup(b);
}

void TubePP1SagBias::processPairStereo(double* aLeft, double* bLeft, double* aRight, double* bRight)
{
    double sl =
        followEnvelope(std::max(envelopeInput(*aLeft), envelopeInput(*bLeft)), peak_[0], envelope_[0]);
    double sr =
        followEnvelope(std::max(envelopeInput(*aRight), envelopeInput(*bRight)), peak_[1], envelope_[1]);
    envelopeLowpass_.processSampleStereo(&sl, &sr);
    const double shift = static_cast<double>(biasOffset_.load(std::memory_order_relaxed));
    const double bias = static_cast<double>(currentBias());
    // The left halves take the left envelope sl, the right halves sr.
    for (auto [x, s] :
         {std::pair{aLeft, sl}, std::pair{bLeft, sl}, std::pair{aRight, sr}, std::pair{bRight, sr}})
    {
        *x = *x + s + shift + bias;
        tableLookup(x);
    }
}
