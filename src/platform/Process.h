// Process: what the library instance must know about the process that hosts it, for the
// library's unload.
#pragma once

namespace Pellix {

// True while the process is ending with its other threads already stopped, wherever they
// were: on Windows, while the library is detached because the process exits. A lock one of
// those threads held then stays held for ever, and none of them can be joined. False
// otherwise, also during exit() on POSIX, where the other threads run on until the end.
bool ProcessIsExiting();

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
