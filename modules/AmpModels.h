#pragma once
// The three amplifier models: JTM45, JCM800 and JCM900, each the shared design of AmpModel.h with
// its own stage classes and tables. The embedded tables are copied into arrays (about 4.3 MB per
// model type) once per process, when the first model of the type is made; every model of that type
// holds a share of the same read-only copies (the last one to go frees them) and lends them to its
// stages' readers in the order clean pre-amplifier, clean power amplifier, drive pre-amplifier,
// drive power amplifier; for each reader the range goes before the table. Copying 13 MB per
// instance was most of the cost of opening a second instance. Thread rules: see AmpModel.h.
#include "modules/AmpModel.h"
#include "modules/PowerAmpStages.h"
#include "modules/PreAmpStages.h"
#include "resources/amptables/AmpTables.h"

#include <memory>
#include <mutex>

namespace amp
{
// The one copy of Copies in the process while anything holds a share; made on first use (under a
// lock: models may be made on several threads).
template <class Copies> std::shared_ptr<const Copies> sharedCopies()
{
    static std::mutex mutex;
    static std::weak_ptr<const Copies> current;
    const std::lock_guard<std::mutex> lock(mutex);
    auto copies = current.lock();
    if (!copies)
    {
        copies = std::make_shared<const Copies>();
        current = copies;
    }
    return copies;
}

// Floats copied from an embedded table into memory the copies own. Large arrays ask the kernel for
// huge pages: first touching 4.3 MB a page at a time cost most of the tables' copying time.
class TableArray
{
  public:
    TableArray(const float* source, int count);
    const float* data() const noexcept { return data_.get(); }
    int size() const noexcept { return size_; }

  private:
    struct Free
    {
        void operator()(float* p) const noexcept;
    };
    std::unique_ptr<float[], Free> data_;
    int size_;
};

// A table curve copied into memory the model owns.
struct OwnedCurve
{
    explicit OwnedCurve(const gt::amptables::Curve& source);
    TableArray data;
    float minimum;
    float maximum;
    int numPoints;
};

// The valve-pair table copied: two outputs of components, weights and means.
struct OwnedValvePair
{
    explicit OwnedValvePair(const gt::amptables::ValvePair& source);
    float inputMinimum, inputMaximum;
    int inputPoints;
    float stateMinimum, stateMaximum;
    int statePoints;
    TableArray components1, weights1, means1, components2, weights2, means2;

    template <class Stage> void lendTo(Stage& stage) const
    {
        stage.setTube2Ranges(inputMinimum, inputMaximum, inputPoints, stateMinimum, stateMaximum,
                             statePoints);
        stage.setTube2Tables(components1.data(), weights1.data(), means1.data(), components2.data(),
                             weights2.data(), means2.data());
    }
    template <class Stage> void lendToSecond(Stage& stage) const
    {
        stage.setTube2RangesB(inputMinimum, inputMaximum, inputPoints, stateMinimum, stateMaximum,
                              statePoints);
        stage.setTube2TablesB(components1.data(), weights1.data(), means1.data(), components2.data(),
                              weights2.data(), means2.data());
    }
};

struct Jtm45Variant
{
    using CleanPreAmp = JTM45CleanPreAmp;
    using DrivePreAmp = JTM45DrivePreAmp;
    using CleanPowerAmp = JTM45CleanPowerAmp;
    using DrivePowerAmp = JTM45DrivePowerAmp;
    static constexpr const char* kName = "JTM45";
    static constexpr bool kHasMasterStage = false;
    struct Copies
    {
        Copies();
        OwnedValvePair valvePair;
        OwnedCurve preAmpValve, powerValve, pushPull;
    };
    struct Tables
    {
        std::shared_ptr<const Copies> copies = sharedCopies<Copies>();
    };
    static void lend(const Tables& tables, CleanPreAmp& cleanPre, CleanPowerAmp& cleanPower,
                     DrivePreAmp& drivePre, DrivePowerAmp& drivePower);
};

struct Jcm800Variant
{
    using CleanPreAmp = M800CleanPreAmp;
    using DrivePreAmp = M800DrivePreAmp;
    using CleanPowerAmp = M800CleanPowerAmp;
    using DrivePowerAmp = M800DrivePowerAmp;
    static constexpr const char* kName = "JCM800";
    static constexpr bool kHasMasterStage = false;
    struct Copies
    {
        Copies();
        OwnedValvePair valvePair;
        OwnedCurve preAmpValve1, preAmpValve2, powerValve, pushPull;
    };
    struct Tables
    {
        std::shared_ptr<const Copies> copies = sharedCopies<Copies>();
    };
    static void lend(const Tables& tables, CleanPreAmp& cleanPre, CleanPowerAmp& cleanPower,
                     DrivePreAmp& drivePre, DrivePowerAmp& drivePower);
};

struct Jcm900Variant
{
    using CleanPreAmp = M900CleanPreAmp;
    using DrivePreAmp = M900DrivePreAmp;
    using CleanPowerAmp = M900CleanPowerAmp;
    using DrivePowerAmp = M900DrivePowerAmp;
    static constexpr const char* kName = "JCM900";
    static constexpr bool kHasMasterStage = true;
    struct Copies
    {
        Copies();
        OwnedValvePair valvePair;
        OwnedCurve diode, driveValve, lateValve, powerValve, pushPull;
    };
    struct Tables
    {
        std::shared_ptr<const Copies> copies = sharedCopies<Copies>();
    };
    static void lend(const Tables& tables, CleanPreAmp& cleanPre, CleanPowerAmp& cleanPower,
                     DrivePreAmp& drivePre, DrivePowerAmp& drivePower);
};
} // namespace amp

// The processor numbers them 0, 1 and 2 (its ampType choice). Each stops the model's worker first
// thing in its destructor.
class JTM45 final : public amp::AmpModel<amp::Jtm45Variant>
{
  public:
    ~JTM45() override { stopWorker(); }
};
class JCM800 final : public amp::AmpModel<amp::Jcm800Variant>
{
  public:
    ~JCM800() override { stopWorker(); }
};
class JCM900 final : public amp::AmpModel<amp::Jcm900Variant>
{
  public:
    ~JCM900() override { stopWorker(); }
};
