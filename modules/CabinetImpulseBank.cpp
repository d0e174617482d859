/*
 * Maps a set key and block index to a pointer into the impulse bank, which is linked in as
 * read-only data; an unknown key falls back to the bank's start, which is the set of key 11.
 */
#include "modules/CabinetImpulseBank.h"

// Defined in resources/cabinet_bank: the generator's output, linked in as read-only data (hidden,
// so a plug-in neither exports nor interposes it).
extern "C" __attribute__((visibility("hidden"))) const float gt_cabinet_bank_samples[];
// embeddedByteSize measures the linked size as the distance from the samples' start to this
// symbol.
extern "C" __attribute__((visibility("hidden"))) const unsigned char gt_cabinet_bank_end[];

namespace
{
constexpr std::size_t setSamples =
    static_cast<std::size_t>(CabinetImpulseBank::blocksPerSet) * CabinetImpulseBank::blockLength;
// One set spans 12 x 8192 = 98304 samples, which must equal the offset of microphone 1 in cabinet
// 0, since sets sit back to back.
static_assert(setSamples == CabinetImpulseBank::blockOffset(0, 1, 0));
} // namespace

const float* CabinetImpulseBank::setStart(unsigned int key)
{
    // A constant-time choice among the 35 keys and the fallback.
#define GT_CAB_SET(c, m)                                                                                     \
    case keyFor(c, m):                                                                                       \
        return gt_cabinet_bank_samples + blockOffset(c, m, 0);
#define GT_CAB_ROW(c)                                                                                        \
    GT_CAB_SET(c, 0)                                                                                         \
    GT_CAB_SET(c, 1) GT_CAB_SET(c, 2) GT_CAB_SET(c, 3) GT_CAB_SET(c, 4) GT_CAB_SET(c, 5) GT_CAB_SET(c, 6)
    switch (key)
    {
        // Row c covers keys 10c+11 to 10c+17; for example cabinet 2 with microphone 3 is key 34,
        // at offset (2*7+3)*12*8192.
        GT_CAB_ROW(0)
        GT_CAB_ROW(1)
        GT_CAB_ROW(2)
        GT_CAB_ROW(3)
        GT_CAB_ROW(4)
    default:
        return gt_cabinet_bank_samples;
    }
#undef GT_CAB_ROW
#undef GT_CAB_SET
}

const float* CabinetImpulseBank::getBlock(unsigned int key, int k)
{
    if (k < 0 || k >= blocksPerSet)
        k = 0;
    return setStart(key) + static_cast<std::size_t>(k) * blockLength;
}

const float* CabinetImpulseBank::allSamples()
{
    return gt_cabinet_bank_samples;
}

std::size_t CabinetImpulseBank::embeddedByteSize()
{
    return static_cast<std::size_t>(gt_cabinet_bank_end -
                                    reinterpret_cast<const unsigned char*>(gt_cabinet_bank_samples));
}
