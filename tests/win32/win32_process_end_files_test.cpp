// The Env at the end of a process whose other threads were stopped (ExitProcess): a line file
// this process holds open is read and written through the holding handle, with no new open,
// at its end and without closing that handle; a file closed before is opened as ever; local
// time goes on at the offset of the last conversion, without the system's zone. The end is one
// way, so the whole sequence is one test of its own executable.
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "platform/ExitMemory.h"
#include "win32/Win32TempDir.h"

namespace Pellix {
namespace {

class ProcessEndFiles : public Win32TempDir {};

void ExpectSameLocal(const LocalTime& got, const LocalTime& expected, int64_t seconds) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(got.year, expected.year);
    EXPECT_EQ(got.month, expected.month);
    EXPECT_EQ(got.day, expected.day);
    EXPECT_EQ(got.hour, expected.hour);
    EXPECT_EQ(got.minute, expected.minute);
    EXPECT_EQ(got.second, expected.second);
    EXPECT_EQ(got.isDst, expected.isDst);
}

TEST_F(ProcessEndFiles, HeldLineFilesAreUsedThroughTheirHandleAndLocalTimeNeedsNoZone) {
    const std::string held = Path("orders20240226.log");
    const std::string closed = Path("orders20240225.log");
    std::unique_ptr<WritableFile> holder;
    ASSERT_TRUE(env()->OpenLineFile(held, &holder).ok());
    ASSERT_TRUE(holder->Append("line 1\r\nline 2", 14).ok());
    {
        std::unique_ptr<WritableFile> before;
        ASSERT_TRUE(env()->OpenLineFile(closed, &before).ok());
        ASSERT_TRUE(before->Append("old\r\n", 5).ok());
        ASSERT_TRUE(before->Close().ok());
    }
    // Before the end a second writer is kept out, as ever.
    std::unique_ptr<WritableFile> second;
    EXPECT_EQ(env()->OpenLineFile(held, &second).code(), StatusCode::kLocked);

    // Moments around now and far from it, converted with the zone before the end.
    const int64_t now = env()->Now().seconds;
    LocalTime atNow;
    ASSERT_TRUE(env()->ToLocal(now, &atNow).ok());

    BeginExitMemory();

    // The held file: read where the holder left it, cut back and written on at its end.
    std::unique_ptr<ReadableFile> reader;
    ASSERT_TRUE(env()->OpenReadable(held, &reader).ok());
    std::string tail;
    ASSERT_TRUE(reader->ReadAt(8, 6, &tail).ok());
    EXPECT_EQ(tail, "line 2");
    reader.reset();
    std::unique_ptr<WritableFile> atEnd;
    ASSERT_TRUE(env()->OpenLineFile(held, &atEnd).ok());
    uint64_t length = 0;
    ASSERT_TRUE(atEnd->Length(&length).ok());
    EXPECT_EQ(length, 14u);
    ASSERT_TRUE(atEnd->Truncate(8).ok());
    ASSERT_TRUE(atEnd->Append("line 2\r\n", 8).ok());
    ASSERT_TRUE(atEnd->Close().ok());
    std::unique_ptr<WritableFile> adopted;
    ASSERT_TRUE(env()->AdoptStrayLineFile(held, &adopted).ok());
    ASSERT_TRUE(adopted->Append("line 3\r\n", 8).ok());
    adopted.reset();
    // Neither closed the holder's handle, which writes on at the end.
    ASSERT_TRUE(holder->Append("line 4\r\n", 8).ok());
    ASSERT_TRUE(holder->Close().ok());
    EXPECT_EQ(ReadAll(held), "line 1\r\nline 2\r\nline 3\r\nline 4\r\n");
    // Closed, it is no longer handed out: an open is made, as for the file closed before.
    for (const std::string& path : {held, closed}) {
        std::unique_ptr<WritableFile> opened;
        ASSERT_TRUE(env()->OpenLineFile(path, &opened).ok()) << path;
        ASSERT_TRUE(opened->Append("end\r\n", 5).ok());
    }
    EXPECT_EQ(ReadAll(closed), "old\r\nend\r\n");

    // Local time at the offset last seen: now as before the end, and any moment at that
    // offset, both ways.
    LocalTime local;
    ASSERT_TRUE(env()->ToLocal(now, &local).ok());
    ExpectSameLocal(local, atNow, now);
    for (const int64_t days : {-200, -1, 1, 7, 200}) {
        ASSERT_TRUE(env()->ToLocal(now + days * 86400, &local).ok());
        EXPECT_EQ(local.hour, atNow.hour) << days;
        EXPECT_EQ(local.minute, atNow.minute) << days;
    }
    std::mt19937 random(20240226);
    for (int i = 0; i < 200; ++i) {
        const int64_t moment = now + static_cast<int64_t>(random() % (400 * 86400)) - 200 * 86400;
        ASSERT_TRUE(env()->ToLocal(moment, &local).ok());
        int64_t back = 0;
        ASSERT_TRUE(env()->FromLocal(local, &back).ok());
        EXPECT_EQ(back, moment);
    }
}

}  // namespace
}  // namespace Pellix
