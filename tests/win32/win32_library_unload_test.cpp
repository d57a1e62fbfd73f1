// A client that loads Pellix.dll at run time and frees it again. Freeing it after PellixFini
// unloads it; freeing it while its timer thread runs (no PellixFini) must neither hang (the
// thread cannot end inside the loader lock) nor pull the code from under that thread: the
// library then stays loaded and keeps writing until the process ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/win32/WindowsInclude.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

using InitFunction = int (*)(const char*, int, long, bool, bool, int, uint64_t, bool);
using FiniFunction = void (*)();

// The exported names of PellixInit and PellixFini (checked by the exports test).
constexpr const char* kInitName = "_Z10PellixInitPKcilbbiyb";
constexpr const char* kFiniName = "_Z10PellixFiniv";

struct Library {
    HMODULE module = nullptr;
    InitFunction init = nullptr;
    FiniFunction fini = nullptr;
};

Library Load() {
    Library library;
    library.module = LoadLibraryA("Pellix.dll");
    if (library.module == nullptr) return library;
    library.init = reinterpret_cast<InitFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library.module, kInitName)));
    library.fini = reinterpret_cast<FiniFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library.module, kFiniName)));
    return library;
}

TEST(LibraryUnload, FreeingUnloadsAfterFiniAndNeverWaitsForTheTimerWithout) {
    TempDir dir;

    // The ordinary client: PellixInit, PellixFini, FreeLibrary; the library is gone.
    Library first = Load();
    ASSERT_NE(first.module, nullptr) << "Pellix.dll beside the test: " << GetLastError();
    ASSERT_NE(first.init, nullptr);
    ASSERT_NE(first.fini, nullptr);
    ASSERT_EQ(first.init(dir.path().c_str(), 1, 0, false, true, 7, 1024, false), 1);
    first.fini();
    ASSERT_TRUE(FreeLibrary(first.module));
    EXPECT_EQ(GetModuleHandleA("Pellix.dll"), nullptr);

    // A client that forgets PellixFini: FreeLibrary returns, and the timer's code stays.
    Library second = Load();
    ASSERT_NE(second.init, nullptr);
    ASSERT_EQ(second.init(dir.path().c_str(), 0, 0, false, true, 7, 1024, false), 1);
    ASSERT_TRUE(FreeLibrary(second.module));
    EXPECT_NE(GetModuleHandleA("Pellix.dll"), nullptr);
    // The process then ends with the timer running: the unload at exit must not hang either.
}

}  // namespace
}  // namespace Pellix
