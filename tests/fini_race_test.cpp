// PellixFini, and PellixFini followed by PellixInit, while other threads write records and bind
// storages: no call crashes, and each record is written whole or dropped whole. A record whose
// storage took it (its number is not 0) is in the file exactly once; numbers stay unique in
// each storage across the restarts, since a storage bound again reads its numbering after the
// last flush of the one before it. Run for many cycles with random pauses, natively and under
// the sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "logger/RecordWriter.h"

namespace Pellix {
namespace {

constexpr int kStorages = 3;
constexpr size_t kNumberColumn = 10;
constexpr size_t kMessageColumn = 42;

std::string StorageName(int i) { return "race" + std::to_string(i); }

// A writer writes at full speed, but at most this many records a cycle, so the files stay small
// however long the race takes on a loaded machine and writers are busy at most Finis.
constexpr int kRecordsPerCycle = 400;

void PaceTo(const std::atomic<int>& cycle, int* seen, int* inCycle, const std::atomic<bool>& stop) {
    if (++*inCycle < kRecordsPerCycle) return;
    while (cycle.load() == *seen && !stop.load()) std::this_thread::yield();
    *seen = cycle.load();
    *inCycle = 0;
}

// What one writer thread did: the records its storage took, by storage.
struct WriterLog {
    std::map<int, std::set<int>> accepted;  // storage -> record indexes whose number was not 0
};

class FiniRaceTest : public LibraryTest {
  protected:
    int InitForRace() {
        // Numbered lines, so that the numbers can be checked; a short period, so passes run
        // during the race as well; no roll-over, so each storage has one file.
        return PellixInit(m_Dir.path().c_str(), 0, 0, false, true, 7, 4096, false);
    }

    // Runs `writers` threads that write (and bind, every so often) while the main thread
    // finishes the library `cycles` times, starting it again after each Fini when `restart`.
    // Each writer moves to the next storage at every record, or with `stay` keeps to one, so
    // that its lookups find what its last one found.
    std::vector<WriterLog> Race(int writers, int cycles, bool restart, uint32_t seed,
                                bool stay = false) {
        std::atomic<bool> stop{false};
        std::atomic<int> cycle{0};
        std::vector<WriterLog> logs(static_cast<size_t>(writers));
        std::vector<std::thread> threads;
        for (int t = 0; t < writers; ++t) {
            threads.emplace_back([t, stay, &stop, &logs, &cycle] {
                WriterLog& log = logs[static_cast<size_t>(t)];
                int seen = 0;
                int inCycle = 0;
                const CString tag("t");
                const std::string_view level = "info";
                for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                    const int storage = (t + (stay ? 0 : i)) % kStorages;
                    const std::string name = StorageName(storage);
                    // Binding races Fini as often as writing does.
                    if (i % 7 == t % 7) (void)App().RegisterStorage(name);
                    const std::string message = "w" + std::to_string(t) + "." + std::to_string(i);
                    if (WriteRecord(App(), name, tag, CPellix::LvlInfo, level, message) != 0) {
                        log.accepted[storage].insert(i);
                    }
                    PaceTo(cycle, &seen, &inCycle, stop);
                }
            });
        }
        // A writer through the exported interface, for the crash and the torn-line checks.
        threads.emplace_back([stay, &stop, &cycle] {
            int seen = 0;
            int inCycle = 0;
            CPellix handle;
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                if (i % 5 == 0) handle.storage(StorageName(stay ? 0 : i % kStorages).c_str(), "x");
                handle.Write2(CPellix::LvlInfo, "exported %d", i);
                PaceTo(cycle, &seen, &inCycle, stop);
            }
        });

        std::mt19937 random(seed);
        for (int i = 0; i < cycles; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
            PellixFini();
            if (restart || i + 1 == cycles) {
                if (random() % 2 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
                EXPECT_EQ(InitForRace(), 1);
            }
            cycle.fetch_add(1);
        }
        stop.store(true);
        for (std::thread& thread : threads) thread.join();
        PellixFini();
        return logs;
    }

    // Checks the day file of each storage against what the writers' storages took: every line
    // whole, every taken record once, nothing else of theirs, every number once.
    void Check(const std::vector<WriterLog>& logs) {
        for (int storage = 0; storage < kStorages; ++storage) {
            SCOPED_TRACE(StorageName(storage));
            std::map<int, std::set<int>> found;  // writer -> record indexes
            std::set<int> numbers;
            for (const std::string& line : LinesOf(DayFile(StorageName(storage)))) {
                ASSERT_GT(line.size(), kMessageColumn) << "torn line: " << line;
                const int number = std::atoi(line.substr(kNumberColumn, 7).c_str());
                ASSERT_TRUE(numbers.insert(number).second) << "number twice: " << line;
                const std::string message = line.substr(kMessageColumn);
                if (message.rfind("exported ", 0) == 0) continue;
                const size_t dot = message.find('.');
                ASSERT_TRUE(message[0] == 'w' && dot != std::string::npos) << line;
                const int writer = std::atoi(message.substr(1, dot - 1).c_str());
                const int index = std::atoi(message.substr(dot + 1).c_str());
                ASSERT_TRUE(found[writer].insert(index).second) << "record twice: " << line;
            }
            for (size_t writer = 0; writer < logs.size(); ++writer) {
                const auto taken = logs[writer].accepted.find(storage);
                const std::set<int> none;
                const std::set<int>& expected =
                    taken == logs[writer].accepted.end() ? none : taken->second;
                EXPECT_EQ(found[static_cast<int>(writer)], expected)
                    << "writer " << writer << ": the records its storage took";
            }
        }
    }
};

TEST_F(FiniRaceTest, FiniWhileWritersWriteAndBind) {
    ASSERT_EQ(InitForRace(), 1);
    Check(Race(4, 40, false, 1));
}

TEST_F(FiniRaceTest, FiniThenInitWhileWritersWriteAndBind) {
    ASSERT_EQ(InitForRace(), 1);
    Check(Race(4, 120, true, 2));
}

TEST_F(FiniRaceTest, FiniThenInitWhileEachWriterKeepsToOneStorage) {
    ASSERT_EQ(InitForRace(), 1);
    Check(Race(4, 120, true, 3, true));
}

TEST_F(FiniRaceTest, RandomPausesAcrossSeeds) {
    for (uint32_t seed = 10; seed < 14; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_EQ(InitForRace(), 1);
        Check(Race(2 + static_cast<int>(seed % 3), 30, seed % 2 == 0, seed));
        for (int storage = 0; storage < kStorages; ++storage) {
            (void)Env::Default()->RemoveFile(DayFile(StorageName(storage)));
        }
    }
}

}  // namespace
}  // namespace Pellix
