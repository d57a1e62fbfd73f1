// Process: what the library instance must know about the process that hosts it, for the
// library's unload.
#pragma once

namespace Pellix {

// How the module that holds the library ends, as the library instance learns it when its
// static objects are destroyed.
enum class ModuleEnd {
    // The module is unloaded while the process goes on (FreeLibrary on Windows): the host has
    // stopped calling the library.
    kUnloaded,
    // The process ends with its other threads already stopped, wherever they were (ExitProcess
    // on Windows): a lock one of them held stays held for ever, and none of them can be joined.
    kProcessEndThreadsStopped,
    // The process ends (exit, a return from main) or the module is closed (dlclose), which look
    // the same (POSIX): the other threads run on and may still call the library.
    kProcessEndThreadsRunning,
};
ModuleEnd HowTheModuleEnds();

// Has the three functions called around every fork of the process (pthread_atfork): `prepare`
// in the parent before it, `parent` in the parent and `child` in the child after it; the
// child's is called on its only thread. For the one library instance, once per process. Does
// nothing where processes do not fork (Windows). False when they could not be registered.
bool CallAroundFork(void (*prepare)(), void (*parent)(), void (*child)());

// Keeps the module that holds the library loaded while the object lives, so that a host
// freeing the library cannot take away code that a thread of the library still runs, and the
// library is never unloaded (and its threads never waited for) inside the Windows loader lock.
// On POSIX unloading waits for such threads safely, and the object holds nothing. Acquiring
// may fail; the object then holds nothing either.
class ModuleHold {
  public:
    ModuleHold();
    ~ModuleHold();
    ModuleHold(const ModuleHold&) = delete;
    ModuleHold& operator=(const ModuleHold&) = delete;

  private:
    // The module's handle while held; only Windows holds one.
    [[maybe_unused]] void* m_pModule = nullptr;
};

}  // namespace Pellix
