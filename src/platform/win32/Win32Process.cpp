// Win32Process: the process's shutdown state from the loader, and module references.
#include "platform/Process.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

namespace {

// Any object of this module: its address names the module that holds the library.
const char kModuleAnchor = 0;

}  // namespace

ModuleEnd HowTheModuleEnds() {
    // The loader's own answer (ntdll, Windows XP and later): true once ExitProcess has
    // stopped the other threads and detaches the modules.
    using ShutdownInProgress = BOOLEAN(WINAPI*)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return ModuleEnd::kUnloaded;
    FARPROC address = GetProcAddress(ntdll, "RtlDllShutdownInProgress");
    if (address == nullptr) return ModuleEnd::kUnloaded;
    // Through a generic function pointer, as FARPROC's own signature is not the real one.
    auto query = reinterpret_cast<ShutdownInProgress>(reinterpret_cast<void (*)()>(address));
    return query() != FALSE ? ModuleEnd::kProcessEndThreadsStopped : ModuleEnd::kUnloaded;
}

bool CallAroundFork(void (*)(), void (*)(), void (*)()) { return true; }

ModuleHold::ModuleHold() {
    HMODULE module = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, &kModuleAnchor, &module)) {
        m_pModule = module;
    }
}

ModuleHold::~ModuleHold() {
    if (m_pModule != nullptr) FreeLibrary(static_cast<HMODULE>(m_pModule));
}

}  // namespace Pellix
