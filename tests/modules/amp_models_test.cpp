// The three amplifier models with their real stages and tables: every reader is lent a table, both
// channels sound at every factor, the output stays finite and bounded, and each level and tone
// knob's default sounds between its ends.
#include "modules/AmpModels.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace
{
template <class Model> class AmpModels : public ::testing::Test
{
  protected:
    AmpModels() : model(std::make_unique<Model>()) {}

    void start(float rate, float channel, float oversampling)
    {
        model->setSampleRate(rate);
        model->prepare(256, true);
        model->reset();
        for (int i = 0; i < amp::kNumParameters; ++i)
            model->setParameter(i, model->getDefaultParameterValue(i));
        model->setParameter(amp::kChannel, channel);
        model->setParameter(amp::kOversampling, oversampling);
        model->reapplyParameters();
        // This thread ran blocks before, so the model handed the work to its worker.
        ASSERT_TRUE(workerDoneWithin(std::chrono::seconds(20)))
            << "the worker never finished the preparation";
        EXPECT_TRUE(model->isWorkerIdle());
    }
    // Waits for the work handed to the model's worker so far, for at most the bound; whether it was
    // done. A worker that never finishes fails the test rather than hanging it: the waiting thread
    // and the model it waits on are then left alive.
    bool workerDoneWithin(std::chrono::seconds bound)
    {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        std::thread(
            [m = model.get(), done]
            {
                m->waitForWorker();
                done->set_value();
            })
            .detach();
        if (finished.wait_for(bound) == std::future_status::ready)
            return true;
        (void)model.release();
        return false;
    }
    // RMS of the difference from the input and peak of half a second of a 110 Hz sine, after a quarter second
    // to settle the ramps.
    std::pair<double, double> play(float rate, float amplitude)
    {
        const Played p = play(rate, amplitude, 110.0);
        return {p.difference, p.peak};
    }
    struct Played
    {
        double difference; // RMS of the output less the input
        double peak;
        double level; // RMS of the output
    };
    Played play(float rate, float amplitude, double frequency)
    {
        std::vector<float> left(256), right(256), input(256);
        double sum = 0.0, peak = 0.0, power = 0.0;
        int n = 0, counted = 0;
        const int total = static_cast<int>(rate * 0.75f);
        for (int offset = 0; offset < total; offset += 256)
        {
            for (int i = 0; i < 256; ++i, ++n)
            {
                left[static_cast<size_t>(i)] =
                    amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * n / rate));
                right[static_cast<size_t>(i)] = left[static_cast<size_t>(i)];
                input[static_cast<size_t>(i)] = left[static_cast<size_t>(i)];
            }
            model->processStereo(left.data(), right.data(), 256);
            for (int i = 0; i < 256; ++i)
            {
                EXPECT_TRUE(std::isfinite(left[static_cast<size_t>(i)])) << n;
                EXPECT_EQ(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
                if (offset >= total / 3)
                {
                    // The channel's output, not the input passed through.
                    const double y = left[static_cast<size_t>(i)] - input[static_cast<size_t>(i)];
                    sum += y * y;
                    power += static_cast<double>(left[static_cast<size_t>(i)]) * left[static_cast<size_t>(i)];
                    peak = std::max(peak, std::fabs(static_cast<double>(left[static_cast<size_t>(i)])));
                    ++counted;
                }
            }
        }
        return {std::sqrt(sum / counted), peak, std::sqrt(power / counted)};
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Model> model;
};

using Models = ::testing::Types<JTM45, JCM800, JCM900>;
TYPED_TEST_SUITE(AmpModels, Models);

TYPED_TEST(AmpModels, EveryStageIsLentItsTables)
{
    EXPECT_TRUE(this->model->cleanPreAmp().tablesLent());
    EXPECT_TRUE(this->model->drivePreAmp().tablesLent());
    EXPECT_TRUE(this->model->cleanPowerAmp().tablesLent());
    EXPECT_TRUE(this->model->drivePowerAmp().tablesLent());
}

TYPED_TEST(AmpModels, BothChannelsSoundAtEveryFactor)
{
    for (float channel : {0.0f, 1.0f})
        for (float oversampling : {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f})
        {
            ASSERT_NO_FATAL_FAILURE(this->start(48000.0f, channel, oversampling));
            const auto [rms, peak] = this->play(48000.0f, 0.2f);
            EXPECT_GT(rms, 1e-4) << "channel " << channel << " oversampling " << oversampling;
            EXPECT_LT(peak, 4.0) << "channel " << channel << " oversampling " << oversampling;
        }
}

// Each level and tone knob's default sounds between its two ends, in the band the knob is named for:
// a quiet tone at the knob's frequency comes out louder with the knob at 1 than at its default, and
// at its default than at 0, on both channels (by a tenth of a decibel at least, so a knob that does
// nothing fails). Bias and sag shape the tone with the playing level rather than set a level, and
// are left out.
TYPED_TEST(AmpModels, EachKnobsDefaultSoundsBetweenItsEnds)
{
    const struct
    {
        int knob;
        double frequency;
    } cases[] = {{amp::kGain, 440.0}, {amp::kMaster, 440.0}, {amp::kLow, 80.0},
                 {amp::kMid, 600.0},  {amp::kHigh, 3000.0},  {amp::kPresence, 5000.0}};
    const double step = std::pow(10.0, 0.1 / 20.0);
    for (float channel : {0.0f, 1.0f})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(::testing::Message()
                         << this->model->getParameterName(c.knob) << ", channel " << channel);
            const float settings[] = {0.0f, this->model->getDefaultParameterValue(c.knob), 1.0f};
            double level[3] = {};
            for (int k = 0; k < 3; ++k)
            {
                ASSERT_NO_FATAL_FAILURE(this->start(48000.0f, channel, 0.0f));
                this->model->setParameter(c.knob, settings[k]);
                this->model->parameterChanged(c.knob);
                ASSERT_TRUE(this->workerDoneWithin(std::chrono::seconds(20)));
                level[k] = this->play(48000.0f, 0.01f, c.frequency).level;
            }
            EXPECT_GT(level[1], level[0] * step) << "at 0: " << level[0] << ", at the default: " << level[1];
            EXPECT_GT(level[2], level[1] * step) << "at the default: " << level[1] << ", at 1: " << level[2];
        }
}

TYPED_TEST(AmpModels, SwitchedOffItPassesTheInput)
{
    ASSERT_NO_FATAL_FAILURE(this->start(44100.0f, 1.0f, 0.0f));
    this->model->setParameter(amp::kOnBypass, 0.0f);
    this->model->parameterChanged(amp::kOnBypass);
    std::vector<float> x(1024, 0.25f);
    this->model->processMono(x.data(), 1024);
    EXPECT_EQ(this->model->getOutputState(), amp::Off);
    std::vector<float> y(512, 0.25f);
    this->model->processMono(y.data(), 512);
    for (float v : y)
        ASSERT_EQ(v, 0.25f);
}

TEST(AmpModelNames, AreTheClassNames)
{
    juce::ScopedJuceInitialiser_GUI juce;
    EXPECT_STREQ(std::make_unique<JTM45>()->getModuleName(), "JTM45");
    EXPECT_STREQ(std::make_unique<JCM800>()->getModuleName(), "JCM800");
    EXPECT_STREQ(std::make_unique<JCM900>()->getModuleName(), "JCM900");
}
} // namespace

// The tables are copied once per process and model type, not once per model: every model of a type
// holds a share of the same copies while any of them lives.
TEST(AmpModelTables, ModelsOfOneTypeShareOneCopy)
{
    const amp::Jcm800Variant::Tables a;
    const amp::Jcm800Variant::Tables b;
    ASSERT_NE(a.copies, nullptr);
    EXPECT_EQ(a.copies.get(), b.copies.get());
    EXPECT_EQ(a.copies.use_count(), 2);
    const auto& source = gt::amptables::jcm800Tables().valvePair;
    ASSERT_EQ(a.copies->valvePair.components1.size(), gt::amptables::kValvePairComponentsSize);
    EXPECT_EQ(0, std::memcmp(a.copies->valvePair.components1.data(), source.output1.components,
                             sizeof(float) * gt::amptables::kValvePairComponentsSize));
    EXPECT_NE(a.copies->valvePair.components1.data(), source.output1.components);
}
