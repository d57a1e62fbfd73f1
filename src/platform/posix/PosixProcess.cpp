// PosixProcess: on POSIX the other threads run until the process is gone, and unloading the
// library may wait for its threads, so neither needs anything of the system; forks are
// announced by pthread_atfork.
#include <pthread.h>

#include "platform/Process.h"

namespace Pellix {

ModuleEnd HowTheModuleEnds() { return ModuleEnd::kProcessEndThreadsRunning; }

bool CallAroundFork(void (*prepare)(), void (*parent)(), void (*child)()) {
    return ::pthread_atfork(prepare, parent, child) == 0;
}

ModuleHold::ModuleHold() = default;

ModuleHold::~ModuleHold() = default;

}  // namespace Pellix
