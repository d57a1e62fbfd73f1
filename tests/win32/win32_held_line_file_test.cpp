// Today's file held open by another program. A shipper tailing it holds it sharing reading,
// writing and deletion: every flush writes, the roll-over renames the file under the reader,
// and the reader's handle goes on reading the renamed file. A reader that does not share
// deletion keeps only the rename out: the lines still go into the current file and the
// roll-over is made once the reader lets go. A second writer (an editor that saves) keeps the
// flush out: the lines wait, in order, and the file is never emptied.
#include <algorithm>

#include "platform/win32/WindowsInclude.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

class HeldLineFile : public StorageTest {
  protected:
    HANDLE Hold(const std::string& name, DWORD access, DWORD share) {
        return CreateFileA(Path(name).c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // What the held handle reads from where it stopped, as a tailing reader does.
    static std::string ReadOn(HANDLE handle) {
        std::string text;
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(handle, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            text.append(buffer, got);
        }
        return text;
    }

    // Every line file of the storage, in the order its lines were written.
    std::string AllLines() {
        std::string all;
        std::vector<std::string> names = Names();
        std::vector<std::string> rolled;
        for (const std::string& name : names) {
            if (name.size() == std::string("orders20240226134501.log").size())
                rolled.push_back(name);
        }
        std::sort(rolled.begin(), rolled.end());
        for (const std::string& name : rolled) all += Read(name);
        return all + Read("orders20240226.log");
    }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST_F(HeldLineFile, AShipperHoldingTheFileReadsEveryLineThroughFlushesAndARollOver) {
    Write("orders20240226.log", NumberedLine(1));
    // A limit of 1 MiB: several flushes write into the held file before one passes it.
    auto storage = Make("orders", 7, 1);
    HANDLE shipper = Hold("orders20240226.log", GENERIC_READ, kShareAll);
    ASSERT_NE(shipper, INVALID_HANDLE_VALUE);
    std::string read = ReadOn(shipper);
    std::string written = NumberedLine(1);

    int number = 1;
    for (int flush = 0; flush < 3; ++flush) {
        for (int i = 0; i < 5; ++i) {
            storage->QueueUndrawn(NumberedLine(++number));
            written += NumberedLine(number);
        }
        storage->Flush(7);
        EXPECT_EQ(storage->TEST_PendingLines(), 0u) << "flush " << flush;
        read += ReadOn(shipper);
        EXPECT_EQ(read, written) << "flush " << flush;
    }

    // A flush that passes the limit renames the file under the shipper's handle.
    const std::string big(1024 * 1024, 'x');
    storage->QueueUndrawn(NumberedLine(++number, big));
    written += NumberedLine(number, big);
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_PendingLines(), 0u);
    read += ReadOn(shipper);
    EXPECT_EQ(read, written) << "the renamed file read to its end through the held handle";
    CloseHandle(shipper);
    EXPECT_TRUE(Exists(Path("orders20240226134501.log")));

    // The shipper opens the new current file, as it does after a rename.
    clock.Advance(1000);
    storage->QueueUndrawn(NumberedLine(++number));
    written += NumberedLine(number);
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226.log"), NumberedLine(number));
    EXPECT_EQ(AllLines(), written);
}

TEST_F(HeldLineFile, AReaderThatDoesNotShareDeletionDelaysOnlyTheRollOver) {
    auto storage = Make("orders", 7, 0);
    storage->QueueUndrawn(NumberedLine(1));
    storage->Flush(7);  // rolled over at once: an empty current file is left
    ASSERT_TRUE(Exists(Path("orders20240226134501.log")));
    HANDLE reader = Hold("orders20240226.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    clock.Advance(1000);
    storage->QueueUndrawn(NumberedLine(2));
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_PendingLines(), 0u) << "written, though not rolled over";
    clock.Advance(1000);
    storage->QueueUndrawn(NumberedLine(3));
    storage->Flush(7);
    EXPECT_EQ(ReadOn(reader), NumberedLine(2) + NumberedLine(3));
    EXPECT_FALSE(Exists(Path("orders20240226134502.log")));
    CloseHandle(reader);

    clock.Advance(1000);
    storage->QueueUndrawn(NumberedLine(4));
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226134504.log"), NumberedLine(2) + NumberedLine(3) + NumberedLine(4))
        << "the roll-over tried again once the reader let go";
    EXPECT_EQ(AllLines(), NumberedLine(1) + NumberedLine(2) + NumberedLine(3) + NumberedLine(4));
}

TEST_F(HeldLineFile, LinesWaitWhileAnotherWriterHoldsTheFile) {
    Write("orders20240226.log", NumberedLine(1));
    auto storage = Make();
    storage->QueueUndrawn(NumberedLine(2));
    storage->QueueUndrawn(NumberedLine(3));

    // The other program writes and shares everything; a second writer is never let in.
    HANDLE other = Hold("orders20240226.log", GENERIC_READ | GENERIC_WRITE, kShareAll);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_PendingLines(), 2u);
    storage->QueueUndrawn(NumberedLine(4));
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
