#pragma once
#include "dsp/SixPoleLowpass.h"

#include <vector>

// Converts one channel of an impulse response from one sample rate to another in a single pass,
// off the audio path: four-point Lagrange interpolation (the cubic through input[j ... j + 3],
// evaluated between the first two nodes) and a 20 kHz six-pole low-pass at the higher of the two
// rates, over the input before a down-conversion (and at equal rates), over the output after an
// up-conversion.
//
// The rates come from users' files, so they are checked: a rate outside 1 kHz ... 1 MHz, a length
// below 1 or a null input gives an empty output. The output length is
// min(floor(length * target / source), maxOutputLength), computed in 64 bits; the caller passes
// what it keeps, so nothing larger is ever allocated, and only the input that output reaches is
// copied.
class IrResampler
{
  public:
    static constexpr int kMinRate = 1000;
    static constexpr int kMaxRate = 1000000;

    IrResampler(const double* input, int length, int sourceRate, int targetRate, int maxOutputLength);
    ~IrResampler() = default;
    IrResampler(const IrResampler&) = delete;
    IrResampler& operator=(const IrResampler&) = delete;

    // True when the arguments were accepted (the output may still be empty for a cap of 0).
    bool isValid() const { return valid_; }

    // Runs the conversion once and returns the output, owned by the resampler and valid until its
    // destruction; getOutputLength() samples (none when refused). A second call returns the same
    // output without filtering again.
    const double* convert();
    int getOutputLength() const { return outputLength_; }

  private:
    std::vector<double> input_;
    std::vector<double> output_;
    int inputLength_ = 0;
    int outputLength_ = 0;
    double step_ = 1.0; // input samples per output sample
    bool filterInputFirst_ = true;
    bool valid_ = false;
    bool converted_ = false;
    SixPoleLowpassDouble lowpass_;
};
