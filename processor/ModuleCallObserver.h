#pragma once
// A hook on the processor's calls into its modules, for tests.
#include "dsp/ModuleModel.h"

namespace gt
{
// Sees every call the processor makes on a module's parameters. Tests install one to check the
// dispatch table without depending on what a module does with the values.
class ModuleCallObserver
{
  public:
    virtual ~ModuleCallObserver() = default;
    virtual void setParameterCalled(ModuleModel& module, int moduleParameter, float value) = 0;
    virtual void parameterChangedCalled(ModuleModel& module, int moduleParameter) = 0;
    // On the audio thread, each time a module has processed part of a block.
    virtual void moduleProcessed(ModuleModel&) {}
};
} // namespace gt
