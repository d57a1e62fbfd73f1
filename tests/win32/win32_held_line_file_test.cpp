// Today's file held open by another program (an editor, a backup or virus scanner): the flush's
// exclusive open fails, the lines wait for the next flush in their order, and the file is never
// emptied.
#include "platform/win32/WindowsInclude.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

class HeldLineFile : public StorageTest {};

TEST_F(HeldLineFile, LinesWaitWhileAnotherProgramHoldsTheFile) {
    Write("orders20240226.log", NumberedLine(1));
    auto storage = Make();
    storage->Append(NumberedLine(2));
    storage->Append(NumberedLine(3));

    // The other program shares everything; our open asks for no sharing and so fails.
    HANDLE other = CreateFileA(Path("orders20240226.log").c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_PendingLines(), 2u);
    storage->Append(NumberedLine(4));
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_PendingLines(), 3u);
    CloseHandle(other);

    EXPECT_EQ(Read("orders20240226.log"), NumberedLine(1)) << "held, and left as it was";
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_PendingLines(), 0u);
    EXPECT_EQ(Read("orders20240226.log"),
              NumberedLine(1) + NumberedLine(2) + NumberedLine(3) + NumberedLine(4));
}

}  // namespace
}  // namespace Pellix
