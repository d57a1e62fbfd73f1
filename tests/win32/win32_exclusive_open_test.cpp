// Line files are opened sharing reading only: a reader that shares writing (a shipper tailing
// the file) may hold the file while it is written; another writer, or a reader that does not
// let us write, makes the open fail with kLocked and leaves the file exactly as it was.
#include <string>

#include "win32/Win32TempDir.h"

namespace Pellix {
namespace {

class ExclusiveOpen : public Win32TempDir {};

HANDLE HoldOpen(const std::string& path, DWORD access, DWORD share) {
    return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST_F(ExclusiveOpen, AnotherWriterOrAReaderThatForbidsWritingKeepsTheFileLocked) {
    const struct {
        const char* what;
        DWORD access;
        DWORD share;
        bool opens;
    } holders[] = {
        {"writer sharing nothing", kReadWrite, 0, false},
        {"writer sharing reading", kReadWrite, FILE_SHARE_READ, false},
        {"writer sharing reading and writing", kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE,
         false},
        {"writer sharing everything", kReadWrite, kShareAll, false},
        {"reader sharing nothing", GENERIC_READ, 0, false},
        {"reader sharing reading only", GENERIC_READ, FILE_SHARE_READ, false},
        {"reader sharing reading and writing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
         true},
        {"reader sharing everything (a shipper)", GENERIC_READ, kShareAll, true},
    };
    const std::string path = Path("orders20240226.log");
    const std::string lines = "line 1\r\nline 2\r\n";
    WriteAll(path, lines);
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.what);
        HANDLE other = HoldOpen(path, holder.access, holder.share);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);

        std::unique_ptr<WritableFile> file;
        Status status = env()->OpenLineFile(path, &file);
        if (holder.opens) {
            ASSERT_TRUE(status.ok()) << status.ToString();
            file.reset();
        } else {
            EXPECT_EQ(status.code(), StatusCode::kLocked) << status.ToString();
            EXPECT_EQ(file, nullptr);
        }
        // Content files are written alone: no holder of any kind lets them be created.
        status = env()->CreateOrTruncate(path, &file);
        EXPECT_EQ(status.code(), StatusCode::kLocked) << status.ToString();
        CloseHandle(other);
        EXPECT_EQ(ReadAll(path), lines);
    }
}

TEST_F(ExclusiveOpen, HeldLineFileIsReadableButNotWritableByOthersUntilClosed) {
    const std::string path = Path("orders20240226.log");
    std::unique_ptr<WritableFile> first;
    ASSERT_TRUE(env()->OpenLineFile(path, &first).ok());
    ASSERT_TRUE(first->Append("a\r\n", 3).ok());

    std::unique_ptr<WritableFile> second;
    EXPECT_EQ(env()->OpenLineFile(path, &second).code(), StatusCode::kLocked);
    EXPECT_EQ(HoldOpen(path, kReadWrite, kShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // A reader sees what was written while the writer still holds the file.
    std::unique_ptr<ReadableFile> reader;
    ASSERT_TRUE(env()->OpenReadable(path, &reader).ok());
    std::string read;
    ASSERT_TRUE(reader->ReadAt(0, 16, &read).ok());
    EXPECT_EQ(read, "a\r\n");
    reader.reset();

    ASSERT_TRUE(first->Close().ok());
    ASSERT_TRUE(env()->OpenLineFile(path, &second).ok());
    ASSERT_TRUE(second->Append("b\r\n", 3).ok());
    ASSERT_TRUE(second->Close().ok());
    EXPECT_EQ(ReadAll(path), "a\r\nb\r\n");
}

TEST_F(ExclusiveOpen, OpeningTheDaysFileKeepsItsLinesAndAppendsAtTheEnd) {
    const std::string path = Path("orders20240226.log");
    WriteAll(path, "old\r\n");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env()->OpenLineFile(path, &file).ok());
    uint64_t length = 0;
    ASSERT_TRUE(file->Length(&length).ok());
    EXPECT_EQ(length, 5u);
    ASSERT_TRUE(file->Append("new\r\n", 5).ok());
    // Cutting back a partly written line and going on writes at the new end.
    ASSERT_TRUE(file->Append("half", 4).ok());
    ASSERT_TRUE(file->Truncate(10).ok());
    ASSERT_TRUE(file->Append("next\r\n", 6).ok());
    ASSERT_TRUE(file->Sync().ok());
    ASSERT_TRUE(file->Length(&length).ok());
    EXPECT_EQ(length, 16u);
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadAll(path), "old\r\nnew\r\nnext\r\n");
    EXPECT_FALSE(file->Append("x", 1).ok()) << "a closed file takes no more lines";
}

TEST_F(ExclusiveOpen, CreateOrTruncateEmptiesTheFile) {
    const std::string path = Path("20240226_17.log");
    WriteAll(path, "an older record of the same index");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env()->CreateOrTruncate(path, &file).ok());
    ASSERT_TRUE(file->Append("payload", 7).ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadAll(path), "payload");
}

TEST_F(ExclusiveOpen, AStrayHandleIsWrittenThroughAndAReaderIsNot) {
    // A thread stopped inside the call that opened the file leaves a handle nobody holds: at the
    // end of the process the file is written through a copy of it, at its end.
    const std::string path = Path("orders20240226.log");
    WriteAll(path, "line 1\r\n");
    std::unique_ptr<WritableFile> file;
    EXPECT_EQ(env()->AdoptStrayLineFile(path, &file).code(), StatusCode::kNotFound);

    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(env()->AdoptStrayLineFile(path, &file).code(), StatusCode::kNotFound);
    CloseHandle(reader);

    HANDLE stray = HoldOpen(path, kReadWrite, FILE_SHARE_READ);
    ASSERT_NE(stray, INVALID_HANDLE_VALUE);
    ASSERT_EQ(env()->OpenLineFile(path, &file).code(), StatusCode::kLocked);
    ASSERT_TRUE(env()->AdoptStrayLineFile(path, &file).ok());
    ASSERT_TRUE(file->Append("line 2\r\n", 8).ok());
    ASSERT_TRUE(file->Close().ok());
    CloseHandle(stray);
    EXPECT_EQ(ReadAll(path), "line 1\r\nline 2\r\n");
}

}  // namespace
}  // namespace Pellix
