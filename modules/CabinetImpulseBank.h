#pragma once
#include <cstddef>

// The built-in cabinet-and-microphone impulse responses: 5 cabinets x 7 microphones x 12 microphone
// positions, each a block of 8192 floats at 96 kHz. The samples are made at build time by
// tools/cabinet_bank and linked into the program as read-only data, so a block pointer is valid for
// the whole life of the program and nothing is copied or allocated here.
//
// A set (one cabinet with one microphone) is chosen by its key, microphone + 10 * cabinet + 11; any
// other key selects the set of key 11. Blocks within a set, k = 0 ... 11:
//   0-2 straight near, axis 0 / 0.5 / 1;  3-5 straight far, axis 0 / 0.5 / 1;
//   6-8 angled near, axis 0 / 0.5 / 1;    9-11 angled far, axis 0 / 0.5 / 1.
class CabinetImpulseBank
{
  public:
    static constexpr int numCabinets = 5;
    static constexpr int numMicrophones = 7;
    static constexpr int numSets = numCabinets * numMicrophones;
    static constexpr int blocksPerSet = 12;
    static constexpr int numBlocks = numSets * blocksPerSet;
    static constexpr int blockLength = 8192;
    static constexpr int sampleRate = 96000;
    static constexpr std::size_t totalSamples = static_cast<std::size_t>(numBlocks) * blockLength;
    static constexpr unsigned int fallbackKey = 11;

    static constexpr unsigned int keyFor(int cabinet, int microphone)
    {
        return static_cast<unsigned int>(microphone + 10 * cabinet + 11);
    }
    static constexpr bool isValidKey(unsigned int key)
    {
        return key >= 11 && key <= 57 && key % 10 >= 1 && key % 10 <= 7;
    }
    // Position of a block in the whole bank: sets in key order, 12 blocks each.
    static constexpr std::size_t blockOffset(int cabinet, int microphone, int k)
    {
        return (static_cast<std::size_t>(cabinet * numMicrophones + microphone) * blocksPerSet +
                static_cast<std::size_t>(k)) *
               blockLength;
    }

    // Block k of the set of the key. Never fails: an unknown key gives the set of key 11, and a
    // block index outside 0 ... 11 gives block 0 of the set.
    static const float* getBlock(unsigned int key, int k);

    // The whole bank, totalSamples floats in the order of blockOffset, and the byte size that was
    // linked in (for integrity checks).
    static const float* allSamples();
    static std::size_t embeddedByteSize();

    CabinetImpulseBank() = delete;

  private:
    static const float* setStart(unsigned int key);
};
