// PellixFini while writers run far past the bound of their storages. Fini's flushes run while
// the calls in progress end, so a writer past the bound waits for them as it waits for the
// timer's, and nothing the disk takes is dropped. A call that begins after Fini began is refused
// whole: what the files hold of each writer is then an unbroken run of its records from its
// first, in order, each once, up to the last one its storage took, and no line reports a loss.
// While writes fail, writers never wait: Fini ends at once, and what was dropped is reported;
// what Fini itself cannot write waits whole for the next run, none of it dropped to the bound.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "logger/RecordWriter.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

// Lines of the writers' own and the storage's reports of lost lines, read from one day file.
struct FileContents {
    std::map<int, std::vector<int>> records;  // writer -> its record indexes, in file order
    int lostReported = 0;                     // lines the storage's reports say were dropped
    std::vector<std::string> strangers;       // lines of neither kind
};

FileContents ParseDayFile(const std::vector<std::string>& lines) {
    FileContents contents;
    for (const std::string& line : lines) {
        int number = 0, w = -1, r = -1, lost = 0;
        if (std::sscanf(line.c_str(), "t %d %*s info w%d r%d", &number, &w, &r) == 3) {
            contents.records[w].push_back(r);
        } else if (std::sscanf(line.c_str(), "%*s %d %*s crit %d lines lost", &number, &lost) ==
                   2) {
            contents.lostReported += lost;
        } else {
            contents.strangers.push_back(line);
        }
    }
    return contents;
}

// The records of writer `writer` in the file of its storage (writer w writes on storage w % the
// storages' count), in file order.
const std::vector<int>& RecordsOf(const std::vector<FileContents>& files, size_t writer) {
    static const std::vector<int> kNone;
    const FileContents& file = files[writer % files.size()];
    const auto found = file.records.find(static_cast<int>(writer));
    return found == file.records.end() ? kNone : found->second;
}

class FiniWritersTest : public LibraryTest {
  protected:
    // One round's writers: `writers` threads, writer w on storage w % storages, each writing
    // records "w<w> r<r>" until its storage refuses one.
    struct Writers {
        std::vector<std::string> names;
        // Per writer: its records the storage took (a prefix of them).
        std::unique_ptr<std::atomic<int>[]> taken;
        size_t writers = 0;
        std::atomic<int> written{0};
        std::vector<std::thread> threads;

        const std::string& StorageOf(size_t writer) const { return names[writer % names.size()]; }
    };

    // Binds `storages` storages with the small bound and starts `writers` writers on them.
    void Start(Writers* run, int round, int storages, int writers) {
        for (int s = 0; s < storages; ++s) {
            run->names.push_back("busy" + std::to_string(round) + "s" + std::to_string(s));
            ASSERT_NE(BindWithSmallBound(run->names.back()), nullptr);
        }
        run->writers = static_cast<size_t>(writers);
        run->taken = std::make_unique<std::atomic<int>[]>(run->writers);
        for (int w = 0; w < writers; ++w) {
            run->threads.emplace_back([run, w] {
                const size_t writer = static_cast<size_t>(w);
                const CString tag("t");
                for (int r = 0;; ++r) {
                    const std::string message = "w" + std::to_string(w) + " r" + std::to_string(r);
                    if (WriteRecord(App(), run->StorageOf(writer), tag, CPellix::LvlInfo, "info",
                                    message) == 0) {
                        return;
                    }
                    run->taken[writer] = r + 1;
                    run->written.fetch_add(1);
                }
            });
        }
    }

    static void WaitForWritten(const Writers& run, int count) {
        while (run.written.load() < count) std::this_thread::yield();
    }
    // Until every writer has written `count` records more.
    static void WaitForEachWriter(const Writers& run, int count) {
        for (size_t w = 0; w < run.writers; ++w) {
            const int target = run.taken[w].load() + count;
            while (run.taken[w].load() < target) std::this_thread::yield();
        }
    }

    // PellixFini, timed.
    static std::chrono::milliseconds TimedFini() {
        const auto begin = std::chrono::steady_clock::now();
        PellixFini();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begin);
    }

    // The writers' records in the day files of their storages.
    std::vector<FileContents> Read(const Writers& run) const {
        std::vector<FileContents> files;
        for (const std::string& name : run.names)
            files.push_back(ParseDayFile(LinesOf(DayFile(name))));
        return files;
    }
};

// A writer that waited for a failing disk would hold Fini up for the stall time (10 s) after
// which waiting writers give up; Fini on a failing disk waits for no writer at all.
constexpr std::chrono::seconds kFiniOnAFailingDisk(5);

TEST_F(FiniWritersTest, FiniLosesNoLineOfWritersPastTheBound) {
    constexpr int kRounds = 24;
    std::mt19937 random(20261226);
    int roundsThatLost = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Generated: how many storages and writers, how far past the bound the writers are when
        // Fini begins, and a pause that moves Fini's start among the writers' calls.
        const int storages = 1 + static_cast<int>(random() % 3);
        const int writers = storages + static_cast<int>(random() % 5);
        const int before = 500 + static_cast<int>(random() % 4000);
        const auto pause = std::chrono::microseconds(random() % 300);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(storages) +
                     " storages, " + std::to_string(writers) + " writers, Fini after " +
                     std::to_string(before) + " records and " + std::to_string(pause.count()) +
                     " us");
        App().TEST_Reset(&m_Env, &m_Provider);
        ASSERT_EQ(Init(0, false, true), 1);
        Writers run;
        ASSERT_NO_FATAL_FAILURE(Start(&run, round, storages, writers));
        WaitForWritten(run, before);
        std::this_thread::sleep_for(pause);
        PellixFini();
        for (std::thread& thread : run.threads) thread.join();

        const std::vector<FileContents> files = Read(run);
        bool lost = false;
        for (size_t s = 0; s < files.size(); ++s) {
            EXPECT_EQ(files[s].lostReported, 0) << run.names[s] << ": lines reported lost";
            EXPECT_TRUE(files[s].strangers.empty())
                << run.names[s] << ": " << files[s].strangers[0];
            lost = lost || files[s].lostReported != 0;
        }
        for (size_t w = 0; w < run.writers; ++w) {
            const std::vector<int>& records = RecordsOf(files, w);
            // The records the storage took, 0 to taken - 1, each once and in order.
            bool unbroken = records.size() == static_cast<size_t>(run.taken[w]);
            for (size_t i = 0; unbroken && i < records.size(); ++i) {
                unbroken = records[i] == static_cast<int>(i);
            }
            EXPECT_TRUE(unbroken) << "writer " << w << ": " << records.size() << " records of "
                                  << run.taken[w] << " taken";
            lost = lost || !unbroken;
        }
        if (lost) ++roundsThatLost;
    }
    EXPECT_EQ(roundsThatLost, 0) << "of " << kRounds << " rounds";
}

TEST_F(FiniWritersTest, FailingDiskEndsFiniAtOnceAndTheDroppedLinesAreReported) {
    constexpr int kRounds = 8;
    std::mt19937 random(7);
    for (int round = 0; round < kRounds; ++round) {
        // In odd rounds the disk still fails while Fini runs; in even ones it works again as Fini
        // begins, and Fini's flushes report what the writers dropped meanwhile.
        const bool failsThroughFini = round % 2 == 1;
        const int storages = 1 + static_cast<int>(random() % 3);
        const int writers = storages + static_cast<int>(random() % 5);
        const int before = 500 + static_cast<int>(random() % 2000);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(storages) +
                     " storages, " + std::to_string(writers) + " writers" +
                     (failsThroughFini ? ", failing through Fini" : ""));
        App().TEST_Reset(&m_Env, &m_Provider);
        ASSERT_EQ(Init(0, false, true), 1);
        Writers run;
        ASSERT_NO_FATAL_FAILURE(Start(&run, round, storages, writers));
        WaitForWritten(run, before);
        // The disk fails while the writers are past the bound: they drop and go on, each far
        // past the bound of its storage.
        m_Env.FailNth(Op::Append, 1, StatusCode::kNoSpace, true);
        // No record taken from here on is written until the disk works again.
        std::vector<int> takenBeforeTheFault(run.writers);
        for (size_t w = 0; w < run.writers; ++w) takenBeforeTheFault[w] = run.taken[w].load();
        WaitForEachWriter(run, 500);
        if (!failsThroughFini) m_Env.ClearFaults();
        EXPECT_LT(TimedFini(), kFiniOnAFailingDisk);
        for (std::thread& thread : run.threads) thread.join();
        m_Env.ClearFaults();
        if (failsThroughFini) {
            // The next run writes what Fini could not.
            ASSERT_EQ(Init(0, false, true), 1);
            PellixFini();
        }

        const std::vector<FileContents> files = Read(run);
        std::vector<int> missing(files.size(), 0);
        std::vector<bool> keptThroughTheFault(files.size(), false);
        for (size_t w = 0; w < run.writers; ++w) {
            const std::vector<int>& records = RecordsOf(files, w);
            // The oldest lines go first, so what is left of a writer is in order, each once.
            for (size_t i = 1; i < records.size(); ++i) {
                ASSERT_LT(records[i - 1], records[i]) << "writer " << w << ": order or twice";
            }
            if (!records.empty()) {
                EXPECT_LT(records.back(), run.taken[w]) << "writer " << w;
                if (records.back() >= takenBeforeTheFault[w])
                    keptThroughTheFault[w % files.size()] = true;
            }
            missing[w % files.size()] += run.taken[w] - static_cast<int>(records.size());
        }
        for (size_t s = 0; s < files.size(); ++s) {
            EXPECT_TRUE(files[s].strangers.empty())
                << run.names[s] << ": " << files[s].strangers[0];
            EXPECT_GT(missing[s], 0) << run.names[s] << ": the failing disk dropped nothing";
            // The newest lines outlive the fault: the bound keeps them, and Fini or the next run
            // writes them.
            EXPECT_TRUE(keptThroughTheFault[s]) << run.names[s] << ": no line of the fault's time";
            if (!failsThroughFini) {
                EXPECT_EQ(files[s].lostReported, missing[s]) << run.names[s];
            }
        }
    }
}

TEST_F(FiniWritersTest, AFiniThatCannotWriteKeepsEveryPendingLineForTheNextRun) {
    // Writers drop only a sixteenth past the bound: Fini may begin with the pending lines
    // anywhere between the bound and that point, and its flushes fail with them all held.
    for (int past = 0; past < 4; ++past) {
        SCOPED_TRACE(std::to_string(past) + " records past the bound");
        App().TEST_Reset(&m_Env, &m_Provider);
        // Without a timer nothing flushes before Fini, and writers past the bound never wait.
        m_Provider.failAcquire = true;
        ASSERT_EQ(Init(), 0);
        m_Provider.failAcquire = false;
        const std::string name = "kept" + std::to_string(past);
        CLogStorage* const storage = BindWithSmallBound(name);
        ASSERT_NE(storage, nullptr);
        const CString tag("t");
        int written = 0;
        const auto write = [&] {
            const std::string message = "w0 r" + std::to_string(written);
            ASSERT_NE(WriteRecord(App(), name, tag, CPellix::LvlInfo, "info", message), 0);
            ++written;
        };
        while (storage->TEST_PendingBytes() <= 4096) write();
        for (int i = 0; i < past; ++i) write();
        ASSERT_EQ(storage->TEST_PendingLines(), static_cast<size_t>(written)) << "writers dropped";
        m_Env.FailNth(Op::Append, 1, StatusCode::kNoSpace, true);
        PellixFini();
        m_Env.ClearFaults();
        // The next run writes what Fini could not: every line.
        ASSERT_EQ(Init(), 1);
        PellixFini();
        std::vector<int> records;
        for (const std::string& line : LinesOf(DayFile(name))) {
            const size_t at = line.find(" w0 r");
            if (at != std::string::npos) records.push_back(std::stoi(line.substr(at + 5)));
        }
        std::vector<int> all;
        for (int r = 0; r < written; ++r) all.push_back(r);
        EXPECT_EQ(records, all);
    }
}

}  // namespace
}  // namespace Pellix
