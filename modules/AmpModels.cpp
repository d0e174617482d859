/*
 * Builds each amplifier model's process-wide copies of its embedded tables and hands pointers into
 * them to the model's stages. TableArray allocates float storage and copies the source in.
 * OwnedCurve and OwnedValvePair pair such arrays with their ranges. Each variant's Copies
 * constructor copies its model's tables, and its lend passes every stage reader a range followed
 * by table pointers. Stages keep only those pointers, so the Copies must stay alive while any
 * stage reads them.
 */
#include "modules/AmpModels.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace amp
{
namespace
{
// Two MiB (2 << 20 = 2,097,152 bytes), the size that decides which allocator TableArray uses and
// the alignment it asks for.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The returned array owns its own copy of count floats, so the embedded source is not referenced
// afterwards.
TableArray copyOf(const float* data, int count)
{
    return TableArray(data, count);
}

// Range goes before table; the stage keeps the raw pointer, so curve must outlive its use.
template <class Stage> void lendCurve(Stage& stage, const OwnedCurve& curve)
{
    stage.setTube1Range(curve.minimum, curve.maximum, curve.numPoints);
    stage.setTube1Table(curve.data.data());
}
// Same as lendCurve but for the stage's second single-valve reader.
template <class Stage> void lendSecondCurve(Stage& stage, const OwnedCurve& curve)
{
    stage.setTube1RangeB(curve.minimum, curve.maximum, curve.numPoints);
    stage.setTube1TableB(curve.data.data());
}
template <class Stage> void lendDiode(Stage& stage, const OwnedCurve& curve)
{
    stage.setDiodeRange(curve.minimum, curve.maximum, curve.numPoints);
    stage.setDiodeTable(curve.data.data());
}
// Both power amplifiers of a model share its power-valve and push-pull tables.
template <class Stage>
void lendPowerAmp(Stage& stage, const OwnedCurve& powerValve, const OwnedCurve& pushPull)
{
    stage.setTube1Range(powerValve.minimum, powerValve.maximum, powerValve.numPoints);
    stage.setTube1Table(powerValve.data.data());
    stage.setPushPullRange(pushPull.minimum, pushPull.maximum, pushPull.numPoints);
    stage.setPushPullTable(pushPull.data.data());
}
} // namespace

TableArray::TableArray(const float* source, int count) : size_(count)
{
    // A count of zero or less still allocates one float, so data_ is never null; the copy below is
    // then skipped. Example: count 0 gives bytes 4.
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(count > 0 ? count : 1);
    void* memory = nullptr;
    if (bytes >= kHugePage)
    {
        // Aligned to a huge page; the whole huge pages inside take the hint (which may be refused:
        // then ordinary pages serve), the tail ordinary pages, so no more is zeroed than is used.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding.
        // Example: bytes 3,000,000 rounds to 4,194,304, and only the first 2,097,152 bytes, one
        // whole huge page, are advised.
        memory = std::aligned_alloc(kHugePage, rounded);
        if (memory != nullptr)
            madvise(memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
    }
    else
    {
        memory = std::malloc(bytes);
    }
    // Either allocator failing ends construction with bad_alloc, so a built TableArray always
    // holds memory.
    if (memory == nullptr)
        throw std::bad_alloc();
    // Ownership is taken before the copy, so the memory is released by Free on every later exit.
    data_.reset(static_cast<float*>(memory));
    if (count > 0)
        std::memcpy(memory, source, sizeof(float) * static_cast<std::size_t>(count));
}

void TableArray::Free::operator()(float* p) const noexcept
{
    // free releases memory from both malloc and aligned_alloc, so one deleter serves both paths.
    std::free(p);
}

// numPoints floats are copied, and the range fields are kept as given.
OwnedCurve::OwnedCurve(const gt::amptables::Curve& source)
    : data(copyOf(source.data, source.numPoints)), minimum(source.minimum), maximum(source.maximum),
      numPoints(source.numPoints)
{
}

// The six arrays are sized by the fixed table constants, not by inputPoints or statePoints.
OwnedValvePair::OwnedValvePair(const gt::amptables::ValvePair& source)
    : inputMinimum(source.inputMinimum), inputMaximum(source.inputMaximum), inputPoints(source.inputPoints),
      stateMinimum(source.stateMinimum), stateMaximum(source.stateMaximum), statePoints(source.statePoints),
      components1(copyOf(source.output1.components, gt::amptables::kValvePairComponentsSize)),
      weights1(copyOf(source.output1.weights, gt::amptables::kValvePairWeightsSize)),
      means1(copyOf(source.output1.means, gt::amptables::kValvePairMeansSize)),
      components2(copyOf(source.output2.components, gt::amptables::kValvePairComponentsSize)),
      weights2(copyOf(source.output2.weights, gt::amptables::kValvePairWeightsSize)),
      means2(copyOf(source.output2.means, gt::amptables::kValvePairMeansSize))
{
}

// Runs only when sharedCopies finds no live copy, so one set exists while any model of the type
// holds a share.
Jtm45Variant::Copies::Copies()
    : valvePair(gt::amptables::jtm45Tables().valvePair),
      preAmpValve(gt::amptables::jtm45Tables().preAmpValve),
      powerValve(gt::amptables::jtm45Tables().powerValve), pushPull(gt::amptables::jtm45Tables().pushPull)
{
}

void Jtm45Variant::lend(const Tables& tables, CleanPreAmp& cleanPre, CleanPowerAmp& cleanPower,
                        DrivePreAmp& drivePre, DrivePowerAmp& drivePower)
{
    // tables.copies defaults to the shared copy, which is assumed non-null here.
    const Copies& t = *tables.copies;
    t.valvePair.lendTo(cleanPre);
    lendCurve(cleanPre, t.preAmpValve);
    lendPowerAmp(cleanPower, t.powerValve, t.pushPull);
    // Both valve-pair readers of the drive pre-amplifier read the same arrays.
    t.valvePair.lendTo(drivePre);
    // The second reader gets the same valve-pair arrays and ranges as the first.
    t.valvePair.lendToSecond(drivePre);
    lendCurve(drivePre, t.preAmpValve);
    lendPowerAmp(drivePower, t.powerValve, t.pushPull);
}

Jcm800Variant::Copies::Copies()
    : valvePair(gt::amptables::jcm800Tables().valvePair),
      preAmpValve1(gt::amptables::jcm800Tables().preAmpValve1),
      preAmpValve2(gt::amptables::jcm800Tables().preAmpValve2),
      powerValve(gt::amptables::jcm800Tables().powerValve), pushPull(gt::amptables::jcm800Tables().pushPull)
{
}

void Jcm800Variant::lend(const Tables& tables, CleanPreAmp& cleanPre, CleanPowerAmp& cleanPower,
                         DrivePreAmp& drivePre, DrivePowerAmp& drivePower)
{
    const Copies& t = *tables.copies;
    // The clean pre-amplifier has no valve pair.
    lendCurve(cleanPre, t.preAmpValve1);
    // The clean stage's second reader takes the second pre-amplifier valve, mirroring the drive
    // stage below.
    lendSecondCurve(cleanPre, t.preAmpValve2);
    lendPowerAmp(cleanPower, t.powerValve, t.pushPull);
    t.valvePair.lendTo(drivePre);
    lendCurve(drivePre, t.preAmpValve1);
    lendSecondCurve(drivePre, t.preAmpValve2);
    lendPowerAmp(drivePower, t.powerValve, t.pushPull);
}

Jcm900Variant::Copies::Copies()
    : valvePair(gt::amptables::jcm900Tables().valvePair), diode(gt::amptables::jcm900Tables().diode),
      driveValve(gt::amptables::jcm900Tables().driveValve),
      lateValve(gt::amptables::jcm900Tables().lateValve),
      powerValve(gt::amptables::jcm900Tables().powerValve), pushPull(gt::amptables::jcm900Tables().pushPull)
{
}

void Jcm900Variant::lend(const Tables& tables, CleanPreAmp& cleanPre, CleanPowerAmp& cleanPower,
                         DrivePreAmp& drivePre, DrivePowerAmp& drivePower)
{
    const Copies& t = *tables.copies;
    // The late valve is the clean pre-amplifier's only valve and the drive pre-amplifier's second.
    t.valvePair.lendTo(cleanPre);
    lendDiode(cleanPre, t.diode);
    lendCurve(cleanPre, t.lateValve);
    lendPowerAmp(cleanPower, t.powerValve, t.pushPull);
    t.valvePair.lendTo(drivePre);
    // The drive valve takes the first reader, and the late valve the second.
    lendCurve(drivePre, t.driveValve);
    lendSecondCurve(drivePre, t.lateValve);
    lendDiode(drivePre, t.diode);
    lendPowerAmp(drivePower, t.powerValve, t.pushPull);
}
} // namespace amp
