// A flush that meets a failure keeps every line it could not write, in order, for the next
// flush; nothing reaches the disk twice and nothing on disk is lost.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage_fixture.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

class FlushFaultsTest : public StorageTest {
  protected:
    // Every line of the plain series of today, in order: the rolled-over files by name (their
    // roll-over order), then the current file.
    std::string AllLines() {
        std::vector<std::string> rolled;
        for (const std::string& name : Names()) {
            LineFileName parsed;
            if (ParseLineFileName(name, "orders", false, &parsed) && parsed.rolledOver &&
                !parsed.encrypted) {
                rolled.push_back(name);
            }
        }
        std::sort(rolled.begin(), rolled.end());
        std::string all;
        for (const std::string& name : rolled) all += Read(name);
        return all + Read("orders20240226.log");
    }
};

// 1000-byte lines: a 256 KiB write holds 262 of them, so 700 lines take three writes.
std::vector<std::string> Batch(const std::string& tag, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = tag + std::to_string(i) + " ";
        line.resize(998, '.');
        lines.push_back(line + "\r\n");
    }
    return lines;
}

TEST_F(FlushFaultsTest, EveryLineOnceInOrderAfterTheFaultClears) {
    struct Case {
        const char* name;
        uint64_t limitMB;
        bool keepsLines;  // the fault leaves lines for the next flush
        std::function<void(FaultEnv&)> arm;
    };
    const std::vector<Case> cases = {
        {"open fails", 100, true,
         [](FaultEnv& e) { e.FailNth(Op::OpenLineFile, 1, StatusCode::kLocked); }},
        {"length at open fails", 100, true,
         [](FaultEnv& e) { e.FailNth(Op::Length, 1, StatusCode::kIOError); }},
        {"first write fails", 100, true,
         [](FaultEnv& e) { e.FailNth(Op::Append, 1, StatusCode::kNoSpace); }},
        {"middle write fails", 100, true,
         [](FaultEnv& e) { e.FailNth(Op::Append, 2, StatusCode::kNoSpace); }},
        {"last write fails", 100, true,
         [](FaultEnv& e) { e.FailNth(Op::Append, 3, StatusCode::kNoSpace); }},
        {"write cut short is cut back", 100, true,
         [](FaultEnv& e) { e.FailNthAppendAfter(2, 100); }},
        {"first write cut short", 100, true, [](FaultEnv& e) { e.FailNthAppendAfter(1, 5000); }},
        {"size test fails", 100, false,
         [](FaultEnv& e) { e.FailNth(Op::Length, 2, StatusCode::kIOError); }},
        {"rename fails", 0, false,
         [](FaultEnv& e) { e.FailNth(Op::Rename, 1, StatusCode::kIOError); }},
        {"reopen after roll-over fails", 0, false,
         [](FaultEnv& e) { e.FailNth(Op::OpenLineFile, 2, StatusCode::kIOError, true); }},
        {"local time fails", 100, true,
         [](FaultEnv& e) { e.FailNth(Op::ToLocal, 1, StatusCode::kInvalid); }},
        {"cut-off of the cleanup fails", 100, true,
         [](FaultEnv& e) { e.FailNth(Op::FromLocal, 1, StatusCode::kInvalid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        auto storage = Make("orders", 7, c.limitMB);
        // A file of the storage that the cleanup looks at, of the other series.
        Write("orders20240101.log.enc", "old");
        const std::vector<std::string> before = Batch("a", 700);
        const std::vector<std::string> meanwhile = Batch("b", 10);
        AppendAll(*storage, before);
        c.arm(env);
        storage->Flush(7);
        env.ClearFaults();
        // After the last chunk is written, a failed size test or roll-over leaves nothing.
        if (c.keepsLines) {
            EXPECT_GT(storage->TEST_PendingLines(), 0u) << "no line kept";
        }
        AppendAll(*storage, meanwhile);
        clock.Advance(1000);
        storage->Flush(7);
        EXPECT_EQ(storage->TEST_PendingLines(), 0u);
        EXPECT_EQ(AllLines(), Joined(before) + Joined(meanwhile));
    }
}

TEST_F(FlushFaultsTest, FaultBetweenChunksKeepsTheLaterChunks) {
    struct Case {
        const char* name;
        uint64_t limitMB;
        std::function<void(FaultEnv&)> arm;
    };
    const std::vector<Case> cases = {
        {"size test after the first chunk fails", 100,
         [](FaultEnv& e) { e.FailNth(Op::Length, 2, StatusCode::kIOError); }},
        {"reopen after the first roll-over fails", 0,
         [](FaultEnv& e) { e.FailNth(Op::OpenLineFile, 2, StatusCode::kIOError); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        auto storage = Make("orders", 7, c.limitMB);
        const std::vector<std::string> lines = Lines("l", 0, 260000);
        AppendAll(*storage, lines);
        c.arm(env);
        storage->Flush(7);
        env.ClearFaults();
        EXPECT_EQ(storage->TEST_PendingLines(), 10000u);
        clock.Advance(1000);
        storage->Flush(7);
        EXPECT_EQ(AllLines(), Joined(lines));
    }
}

TEST_F(FlushFaultsTest, WritersDuringFailingFlushesLoseNothing) {
    // Each line names its writer and its number; the flusher meets a failing write on every
    // other flush while the writers queue.
    constexpr int kWriters = 4;
    constexpr int kLines = 5000;
    auto storage = Make();
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int n = 0; n < kLines; ++n) {
                const std::string line = "w" + std::to_string(w) + " " + std::to_string(n) + "\r\n";
                storage->QueueUndrawn(line);
            }
            --running;
        });
    }
    for (int round = 0; running > 0 || round < 4; ++round) {
        if (round % 2 == 0) env.FailNthAppendAfter(1, 7);
        storage->Flush(7);
        env.ClearFaults();
    }
    for (std::thread& writer : writers) writer.join();
    storage->Flush(7);

    std::vector<int> next(kWriters, 0);
    const std::string all = Read("orders20240226.log");
    size_t begin = 0;
    while (begin < all.size()) {
        const size_t end = all.find("\r\n", begin);
        ASSERT_NE(end, std::string::npos) << "a cut line at " << begin;
        const std::string line = all.substr(begin, end - begin);
        begin = end + 2;
        const size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const int w = std::stoi(line.substr(1, space - 1));
        const int n = std::stoi(line.substr(space + 1));
        ASSERT_EQ(n, next[w]) << "writer " << w << " out of order or twice";
        ++next[w];
    }
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(next[w], kLines) << "writer " << w;
}

TEST_F(FlushFaultsTest, FragmentThatCannotBeCutBackBecomesALineOfItsOwn) {
    auto storage = Make();
    storage->QueueUndrawn("first line\r\n");
    storage->Flush(7);
    storage->QueueUndrawn("second line\r\n");
    env.FailNthAppendAfter(1, 6);
    env.FailNth(Op::Truncate, 1, StatusCode::kIOError);
    storage->Flush(7);
    env.ClearFaults();
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_PendingLines(), 0u);
    EXPECT_EQ(Read("orders20240226.log"), "first line\r\nsecond\r\nsecond line\r\n");
}

TEST_F(FlushFaultsTest, FileHeldElsewhereIsNeverEmptied) {
    Write("orders20240226.log", "earlier\r\n");
    auto storage = Make();
    std::unique_ptr<WritableFile> holder;
    ASSERT_TRUE(env.OpenLineFile(Path("orders20240226.log"), &holder).ok());
    storage->QueueUndrawn("kept\r\n");
    storage->Flush(7);
    EXPECT_EQ(storage->TEST_PendingLines(), 1u);
    // Exclusive sharing keeps even readers out while the holder has the file.
    ASSERT_TRUE(holder->Close().ok());
    EXPECT_EQ(Read("orders20240226.log"), "earlier\r\n");
    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226.log"), "earlier\r\nkept\r\n");
}

TEST_F(FlushFaultsTest, EveryNthCallFailingLosesNothing) {
    // For each operation the flush uses, fail its n-th call for n = 1, 2, ... until a flush
    // meets no fault; after each run a clean flush must leave every line on disk once.
    const Op ops[] = {Op::OpenLineFile, Op::Append,  Op::Length,    Op::Truncate,  Op::Rename,
                      Op::ListDir,      Op::ToLocal, Op::FromLocal, Op::RemoveFile};
    for (Op op : ops) {
        for (int n = 1; n < 50; ++n) {
            SCOPED_TRACE(std::string(FaultEnv::OpName(op)) + " #" + std::to_string(n));
            FreshLogDir();
            clock.SetLocalNow(2024, 2, 26, 13, 45, 1);
            Write("orders20240101.log", "old, deleted by the cleanup\r\n");
            times.SetCreationTime(Path("orders20240101.log"), 0);
            auto storage = Make("orders", 7, 1);
            const std::vector<std::string> lines = Batch("x", 1500);
            AppendAll(*storage, lines);
            const int calls = env.CallCount(op);
            env.FailNth(op, n, StatusCode::kIOError);
            storage->Flush(7);
            const bool hit = env.CallCount(op) - calls >= n;
            env.ClearFaults();
            clock.Advance(1000);
            storage->Flush(7);
            EXPECT_EQ(storage->TEST_PendingLines(), 0u);
            EXPECT_EQ(AllLines(), Joined(lines));
            storage.reset();
            if (!hit) break;
        }
    }
}

}  // namespace
}  // namespace Pellix
