// PosixProcess: on POSIX the other threads run until the process is gone, and unloading the
// library may wait for its threads, so neither needs anything of the system.
#include "platform/Process.h"

namespace Pellix {

ModuleEnd HowTheModuleEnds() { return ModuleEnd::kProcessEndThreadsRunning; }

ModuleHold::ModuleHold() = default;

ModuleHold::~ModuleHold() = default;

}  // namespace Pellix
