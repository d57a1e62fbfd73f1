// Files the library opens are not inherited: a child process that the host starts with
// handle inheritance on holds none of them, so it can neither keep a line file locked nor
// write to it.
#include <string>

#include "win32/Win32TempDir.h"

namespace Pellix {
namespace {

class HandleInheritance : public Win32TempDir {
  protected:
    // Starts this test program suspended, inheriting every inheritable handle. A suspended
    // child already holds what it inherited, and never runs a test.
    void StartChild() {
        char self[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
        ASSERT_GT(n, 0u);
        ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
        std::string commandLine = std::string("\"") + self + "\" --gtest_list_tests";
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                                   CREATE_SUSPENDED, nullptr, nullptr, &startup, &m_child))
            << GetLastError();
        m_bChild = true;
    }

    void TearDown() override {
        if (m_bChild) {
            TerminateProcess(m_child.hProcess, 0);
            WaitForSingleObject(m_child.hProcess, INFINITE);
            CloseHandle(m_child.hThread);
            CloseHandle(m_child.hProcess);
        }
        Win32TempDir::TearDown();
    }

    PROCESS_INFORMATION m_child{};
    bool m_bChild = false;
};

TEST_F(HandleInheritance, ChildStartedWithInheritanceHoldsNoLineFile) {
    const std::string path = Path("orders20240226.log");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env()->OpenLineFile(path, &file).ok());
    ASSERT_NO_FATAL_FAILURE(StartChild());
    ASSERT_TRUE(file->Close().ok());

    // With our handle closed, only an inherited copy in the child could still hold the file.
    std::unique_ptr<WritableFile> again;
    Status status = env()->OpenLineFile(path, &again);
    EXPECT_TRUE(status.ok()) << status.ToString();
}

TEST_F(HandleInheritance, ChildStartedWithInheritanceHoldsNoContentFile) {
    const std::string path = Path("20240226_1.log");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env()->CreateOrTruncate(path, &file).ok());
    ASSERT_NO_FATAL_FAILURE(StartChild());
    ASSERT_TRUE(file->Close().ok());

    std::unique_ptr<WritableFile> again;
    Status status = env()->CreateOrTruncate(path, &again);
    EXPECT_TRUE(status.ok()) << status.ToString();
}

// The check above can see an inherited handle: one opened inheritable keeps the file locked
// in the child after the parent has closed its own.
TEST_F(HandleInheritance, InheritableHandleWouldKeepTheFileLockedInTheChild) {
    const std::string path = Path("orders20240226.log");
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inherit,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_NO_FATAL_FAILURE(StartChild());
    CloseHandle(handle);

    std::unique_ptr<WritableFile> again;
    EXPECT_EQ(env()->OpenLineFile(path, &again).code(), StatusCode::kLocked);
}

}  // namespace
}  // namespace Pellix
