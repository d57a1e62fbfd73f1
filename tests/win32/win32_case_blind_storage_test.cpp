// A storage on the Windows file system, whose names ignore letter case: today's current file
// written under another spelling (by an older tool, or renamed by hand) is the same file. The
// flush appends to it, cleanup keeps it however old it is, and recovery reads its numbers.
#include "storage_fixture.h"

namespace Pellix {
namespace {

class CaseBlindStorage : public StorageTest {};

TEST_F(CaseBlindStorage, TodaysFileInOtherLetterCaseIsKeptContinuedAndRecovered) {
    ASSERT_TRUE(env.NamesIgnoreCase());
    Write("ORDERS20240226.LOG", NumberedLine(41));
    Write("ORDERS20240201.LOG", "expired\r\n");
    const int64_t longAgo = Seconds(2024, 1, 1, 0, 0, 0);
    times.SetCreationTime(Path("ORDERS20240226.LOG"), longAgo);
    times.SetCreationTime(Path("ORDERS20240201.LOG"), longAgo);

    auto storage = Make("orders", 7);
    EXPECT_EQ(storage->NextSeqNo(true), 42) << "recovery read the file of the other spelling";
    storage->QueueUndrawn(NumberedLine(42));
    storage->Flush(7);

    EXPECT_EQ(Names(), std::vector<std::string>{"ORDERS20240226.LOG"})
        << "one current file, in its stored spelling; the expired one is gone";
    EXPECT_EQ(Read("orders20240226.log"), NumberedLine(41) + NumberedLine(42));
}

}  // namespace
}  // namespace Pellix
