// Lines held back by a lasting fault are bounded per storage: past the bound the oldest are
// dropped, and when writing resumes the storage first writes one record line of its own that
// tells how many lines were lost and the range of their numbers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"
#include "library_fixture.h"
#include "storage/SeqNoRecovery.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

class BoundedMemoryTest : public StorageTest {
  protected:
    BoundedMemoryTest() : cipher(engine) {
        EXPECT_GE(engine.AcquireContext(), 0);
        context.serial = &serial;
        context.cipher = &cipher;
    }

    // Queues `count` numbered lines of 50 bytes (as cipher text when encryption is on), each
    // drawing its number from the storage; returns the plain lines.
    std::vector<std::string> Queue(CLogStorage& storage, int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            const int seqNo = storage.NextSeqNo(true);
            std::string line = NumberedLine(seqNo, "m");
            line.insert(line.size() - 2, 50 - line.size(), '.');
            CString queued(line);
            if (encrypt) {
                EXPECT_EQ(cipher.EncryptMessage(CString(line), queued), 1);
            }
            storage.QueueUndrawn(queued.str(), seqNo);
            lines.push_back(line);
        }
        return lines;
    }

    std::atomic<bool> serial{false};
    CEncryptEngine engine;
    CMessageCipher cipher;
};

TEST_F(BoundedMemoryTest, OldestLinesGoAndAGapRecordTellsOfThem) {
    struct Case {
        const char* name;
        bool serial;
        bool encrypt;
        const char* file;
        size_t bound;  // room for 40 of the queued lines
        // The report as it stands in the file (decrypted for the encrypted series).
        const char* report;
    };
    const char* const message =
        "crit      60 lines lost while the log could not be written, numbers 1 to 60\r\n";
    const Case cases[] = {
        {"plain", false, false, "orders20240226.log", 40 * 50, "orders    13:45:01.000  "},
        {"numbered", true, false, "orders20240226.log", 40 * 50,
         "orders        101 13:45:01.000  "},
        {"encrypted", false, true, "orders20240226.log.enc", 40 * 68,
         "orders        101 13:45:01.000  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        serial = c.serial;
        encrypt = c.encrypt;
        auto storage = Make();
        storage->TEST_SetMaxPendingBytes(c.bound);
        // The folder is gone for hours: every open fails, flush after flush.
        env.FailNth(Op::OpenLineFile, 1, StatusCode::kNotFound, true);
        std::vector<std::string> lines;
        for (int round = 0; round < 4; ++round) {
            for (const std::string& line : Queue(*storage, 25)) lines.push_back(line);
            storage->Flush(7);
            EXPECT_LE(storage->TEST_PendingBytes(), c.bound);
        }
        env.ClearFaults();
        storage->Flush(7);
        EXPECT_EQ(storage->TEST_PendingLines(), 0u);

        std::vector<std::string> onDisk;
        const std::string bytes = Read(c.file);
        for (size_t begin = 0, end; (end = bytes.find("\r\n", begin)) != std::string::npos;
             begin = end + 2) {
            std::string line = bytes.substr(begin, end - begin + 2);
            if (c.encrypt) {
                CString plain;
                ASSERT_EQ(cipher.DecryptMessage(CString(line.substr(0, line.size() - 2)), plain),
                          1);
                line = plain.str();
            }
            onDisk.push_back(line);
        }
        ASSERT_EQ(onDisk.size(), 41u);
        EXPECT_EQ(onDisk[0], std::string(c.report) + message);
        // The 40 newest lines, in their order.
        EXPECT_EQ(std::vector<std::string>(onDisk.begin() + 1, onDisk.end()),
                  std::vector<std::string>(lines.begin() + 60, lines.end()));
        // The report drew a number like any record.
        EXPECT_EQ(storage->NextSeqNo(false), 101);
    }
}

TEST_F(BoundedMemoryTest, ReportWaitsUntilTheFileOpens) {
    serial = true;
    auto storage = Make();
    storage->TEST_SetMaxPendingBytes(500);
    Queue(*storage, 20);
    env.FailNth(Op::OpenLineFile, 1, StatusCode::kNotFound, true);
    storage->Flush(7);
    storage->Flush(7);
    env.ClearFaults();
    // One report for all drops, however many flushes failed meanwhile.
    env.FailNth(Op::Append, 1, StatusCode::kNoSpace);
    storage->Flush(7);
    env.ClearFaults();
    storage->Flush(7);
    const std::string bytes = Read("orders20240226.log");
    const std::string report =
        "orders         22 13:45:01.000  crit      10 lines lost while the log could not be "
        "written, numbers 1 to 10\r\n";
    EXPECT_EQ(bytes.substr(0, report.size()), report);
    EXPECT_EQ(bytes.find("lost"), bytes.rfind("lost"));
    // The report that did not reach the disk used up number 21; the one written stands before
    // the older lines' numbers, and a restart continues above it.
    EXPECT_EQ(LastSeqNoInFile(env, Path("orders20240226.log"), nullptr), 22);
}

TEST_F(BoundedMemoryTest, LinesWithoutNumbersAreCountedAlone) {
    auto storage = Make();
    storage->TEST_SetMaxPendingBytes(10);
    env.FailNth(Op::OpenLineFile, 1, StatusCode::kNotFound, true);
    for (const char* line : {"first\r\n", "second\r\n", "third\r\n"}) {
        storage->QueueUndrawn(line);
    }
    storage->Flush(7);
    env.ClearFaults();
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226.log"),
              "orders    13:45:01.000  crit      2 lines lost while the log could not be "
              "written, numbers unknown\r\nthird\r\n");
}

TEST_F(BoundedMemoryTest, NameBecomesANineCharacterTag) {
    struct Case {
        const char* name;
        const char* tag;
    };
    const std::string sub = std::string("sub") + env.PathSeparator() + "orders";
    const Case cases[] = {{"gateway-system", "gateway-s"}, {sub.c_str(), "orders   "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        ASSERT_TRUE(env.CreateDir(Path("sub")).ok());
        auto storage = Make(c.name);
        storage->TEST_SetMaxPendingBytes(1);
        storage->QueueUndrawn("a\r\n");
        storage->QueueUndrawn("b\r\n");
        storage->Flush(7);
        const std::string bytes = Read(std::string(c.name) + "20240226.log");
        EXPECT_EQ(bytes.substr(0, 10), std::string(c.tag) + " ");
    }
}

TEST_F(BoundedMemoryTest, PassingTheThresholdAsksOnceForAnEarlyFlush) {
    int wakes = 0;
    context.wakeFlush = [&wakes] { ++wakes; };
    auto storage = Make();
    storage->TEST_SetWakeFlushBytes(100);
    Queue(*storage, 1);
    EXPECT_EQ(wakes, 0);
    Queue(*storage, 1);  // 100 bytes
    EXPECT_EQ(wakes, 1);
    Queue(*storage, 5);
    EXPECT_EQ(wakes, 1);
    storage->Flush(7);
    Queue(*storage, 2);
    EXPECT_EQ(wakes, 2) << "a drained queue asks again";
    // Under a lasting fault the lines stay above the threshold: no more asking.
    env.FailNth(Op::OpenLineFile, 1, StatusCode::kNotFound, true);
    storage->Flush(7);
    Queue(*storage, 3);
    EXPECT_EQ(wakes, 2);
}

TEST_F(BoundedMemoryTest, WritersOnManyThreadsKeepTheNewestLinesInDrawOrder) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    constexpr size_t kBound = 20000;
    serial = true;
    auto storage = Make();
    storage->TEST_SetMaxPendingBytes(kBound);
    env.FailNth(Op::OpenLineFile, 1, StatusCode::kNotFound, true);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&storage] {
            for (int i = 0; i < kPerThread; ++i) {
                const Draw draw = storage->NextDraw(storage->Today());
                const int seqNo = draw.seqNo;
                const std::string line = NumberedLine(seqNo);
                storage->QueueDrawn(line, draw);
            }
        });
    }
    for (int round = 0; round < 20; ++round) storage->Flush(7);
    for (std::thread& writer : writers) writer.join();
    storage->Flush(7);
    EXPECT_LE(storage->TEST_PendingBytes(), kBound);
    env.ClearFaults();
    storage->Flush(7);

    const std::string bytes = Read("orders20240226.log");
    std::vector<int> numbers;
    for (size_t begin = 0, end; (end = bytes.find("\r\n", begin)) != std::string::npos;
         begin = end + 2) {
        numbers.push_back(std::atoi(bytes.substr(begin + 10, 7).c_str()));
    }
    ASSERT_GT(numbers.size(), 2u);
    // The report drew the last number; the kept lines follow, up to the last one written.
    EXPECT_EQ(numbers[0], kThreads * kPerThread + 1);
    EXPECT_EQ(numbers.back(), kThreads * kPerThread);
    for (size_t i = 2; i < numbers.size(); ++i) {
        ASSERT_LT(numbers[i - 1], numbers[i]) << "line " << i;
    }
    EXPECT_NE(bytes.find("lines lost"), std::string::npos);
}

// The parameter: the encrypted series, else the numbered plain one.
class BoundedMemoryLibraryTest : public LibraryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BoundedMemoryLibraryTest, HostKeepsWritingThroughALastingFault) {
    const bool encrypted = GetParam();
    ASSERT_EQ(Init(0, encrypted, !encrypted), 1);
    CPellix handle;
    handle.storage("s", "t");
    CLogStorage* const storage = App().FindStorage("s");
    ASSERT_NE(storage, nullptr);
    storage->TEST_SetMaxPendingBytes(20000);
    m_Env.FailNth(FaultEnv::Op::OpenLineFile, 1, StatusCode::kNotFound, true);
    constexpr int kRecords = 1000;
    for (int k = 0; k < kRecords; ++k) {
        handle(CPellix::LvlInfo).Write("m%d", k);
        if (k % 100 == 99) (void)App().Run();
    }
    EXPECT_LE(storage->TEST_PendingBytes(), 20000u);
    m_Env.ClearFaults();
    PellixFini();

    const auto lines = LinesOf(DayFile("s", kToday, encrypted));
    ASSERT_GT(lines.size(), 1u);
    std::vector<std::string> plain;
    for (const std::string& line : lines) {
        CString text(line + "\r\n");
        if (encrypted) {
            ASSERT_EQ(CPellix::DecryptMessage(CString(line), text), 1);
        }
        plain.push_back(text.str());
    }
    // The report first, numbered after every record, then the newest records in order.
    const size_t kept = plain.size() - 1;
    const std::string lost = std::to_string(kRecords - kept);
    EXPECT_EQ(plain[0], "s            1001 10:20:30.400  crit      " + lost +
                            " lines lost while the log could not be written, numbers 1 to " + lost +
                            "\r\n");
    for (size_t i = 1; i < plain.size(); ++i) {
        const int k = static_cast<int>(kRecords - kept + i - 1);
        EXPECT_EQ(plain[i].substr(17), " 10:20:30.400  info      m" + std::to_string(k) + "\r\n");
    }
}

// On a disk that takes every write, writers far past the bound wait for the timer's flush
// instead of dropping: whatever the number of writers, every record is in the file once, and
// no line reports a loss (a record line of the storage's own would not parse as one of theirs).
TEST_P(BoundedMemoryLibraryTest, WritersPastTheBoundOfAWorkingDiskWaitAndLoseNothing) {
    const bool encrypted = GetParam();
    ASSERT_EQ(Init(0, encrypted, !encrypted), 1);
    constexpr int kPerWriter = 4000;
    for (const int writers : {1, 4, 8}) {
        SCOPED_TRACE(std::to_string(writers) + " writers");
        const std::string name = "burst" + std::to_string(writers);
        ASSERT_NE(BindWithSmallBound(name), nullptr);
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&name, w] {
                CPellix handle;
                handle.storage(name.c_str(), "t");
                for (int r = 0; r < kPerWriter; ++r)
                    handle(CPellix::LvlInfo).Write("w%d r%d", w, r);
            });
        }
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(PellixFlush(60000), 1);

        std::vector<std::vector<int>> seen(static_cast<size_t>(writers),
                                           std::vector<int>(kPerWriter, 0));
        for (const std::string& line : LinesOf(DayFile(name, kToday, encrypted))) {
            CString text(line + "\r\n");
            if (encrypted) {
                ASSERT_EQ(CPellix::DecryptMessage(CString(line), text), 1);
            }
            int number = 0, w = -1, r = -1;
            ASSERT_EQ(std::sscanf(text.GetString(), "t %d %*s info w%d r%d", &number, &w, &r), 3)
                << text.GetString();
            ASSERT_TRUE(w >= 0 && w < writers && r >= 0 && r < kPerWriter) << text.GetString();
            ++seen[static_cast<size_t>(w)][static_cast<size_t>(r)];
        }
        for (int w = 0; w < writers; ++w) {
            for (int r = 0; r < kPerWriter; ++r) {
                ASSERT_EQ(seen[static_cast<size_t>(w)][static_cast<size_t>(r)], 1)
                    << "w" << w << " r" << r;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Series, BoundedMemoryLibraryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Encrypted" : "Numbered";
                         });

}  // namespace
}  // namespace Pellix
