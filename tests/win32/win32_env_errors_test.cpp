// Win32 failures reach the library as the Env's codes, with the path as context.
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/Win32Error.h"
#include "win32/Win32TempDir.h"

namespace Pellix {
namespace {

class Win32EnvErrors : public Win32TempDir {};

TEST(Win32ErrorMapping, CodesTheLibraryActsOn) {
    const struct {
        DWORD error;
        StatusCode code;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, StatusCode::kNotFound},
        {ERROR_PATH_NOT_FOUND, StatusCode::kNotFound},
        {ERROR_ALREADY_EXISTS, StatusCode::kExists},
        {ERROR_FILE_EXISTS, StatusCode::kExists},
        {ERROR_SHARING_VIOLATION, StatusCode::kLocked},
        {ERROR_LOCK_VIOLATION, StatusCode::kLocked},
        {ERROR_DISK_FULL, StatusCode::kNoSpace},
        {ERROR_HANDLE_DISK_FULL, StatusCode::kNoSpace},
        {ERROR_ACCESS_DENIED, StatusCode::kIOError},
        {ERROR_WRITE_FAULT, StatusCode::kIOError},
    };
    for (const auto& c : cases) {
        const Status status = Win32Error("D:\\logs\\orders20240226.log", c.error);
        EXPECT_EQ(status.code(), c.code) << "error " << c.error;
        EXPECT_EQ(status.systemError(), static_cast<int>(c.error));
        EXPECT_EQ(status.context(), "D:\\logs\\orders20240226.log");
    }
}

TEST_F(Win32EnvErrors, OperationsReportTheirFailures) {
    WriteAll(Path("present.log"), "x");
    WriteAll(Path("other.log"), "y");
    ASSERT_TRUE(env()->CreateDir(Path("folder")).ok());
    const std::string missingDir = Path("missing");
    const struct {
        const char* what;
        std::function<Status()> call;
        StatusCode code;
    } cases[] = {
        {"remove a missing file", [&] { return env()->RemoveFile(Path("absent.log")); },
         StatusCode::kNotFound},
        {"open for reading a missing file",
         [&] {
             std::unique_ptr<ReadableFile> f;
             return env()->OpenReadable(Path("absent.log"), &f);
         },
         StatusCode::kNotFound},
        {"open a line file in a missing folder",
         [&] {
             std::unique_ptr<WritableFile> f;
             return env()->OpenLineFile(missingDir + "\\orders20240226.log", &f);
         },
         StatusCode::kNotFound},
        {"create a folder that exists", [&] { return env()->CreateDir(Path("folder")); },
         StatusCode::kExists},
        {"create a folder in a missing folder",
         [&] { return env()->CreateDir(missingDir + "\\sub"); }, StatusCode::kNotFound},
        {"rename onto an existing file",
         [&] { return env()->RenameFile(Path("present.log"), Path("other.log")); },
         StatusCode::kExists},
        {"rename a missing file",
         [&] { return env()->RenameFile(Path("absent.log"), Path("new.log")); },
         StatusCode::kNotFound},
        {"list a missing folder",
         [&] {
             std::vector<DirEntry> entries;
             return env()->ListDir(missingDir, &entries);
         },
         StatusCode::kNotFound},
    };
    for (const auto& c : cases) {
        const Status status = c.call();
        EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.ToString();
        EXPECT_NE(status.systemError(), 0) << c.what;
        EXPECT_FALSE(status.context().empty()) << c.what;
    }
    EXPECT_EQ(ReadAll(Path("other.log")), "y") << "a failed rename replaces nothing";
    EXPECT_EQ(ReadAll(Path("present.log")), "x");
}

TEST_F(Win32EnvErrors, NonEmptyFolderStaysAndAnEmptyOneGoes) {
    ASSERT_TRUE(env()->CreateDir(Path("orders20240224")).ok());
    WriteAll(Path("orders20240224\\20240224_1.log"), "payload");
    EXPECT_FALSE(env()->RemoveDir(Path("orders20240224")).ok());
    ASSERT_TRUE(env()->RemoveFile(Path("orders20240224\\20240224_1.log")).ok());
    EXPECT_TRUE(env()->RemoveDir(Path("orders20240224")).ok());
    std::vector<DirEntry> entries;
    ASSERT_TRUE(env()->ListDir(m_sDir, &entries).ok());
    EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace Pellix
