// Death recovery: a host writes numbered records from several threads with a timer period of
// an hour, so every line still waits when the process dies, and dies: by each way a process
// can end without the library's help, first with its lines only pending, then at random
// moments before, inside and after a flush it asked for. Each run's host takes over what the
// one before left. Afterwards every record of every run is on disk exactly once, whole, all of
// a run's lines before any of the next run's, in the order of their numbers, which go on
// rising across the runs; and no pending store is left.
//
// A second test runs two hosts on the same storage at once, kills both, and finds both runs'
// records in full, each in its own order, before the lines of the run after them.
//
// PELLIX_DEATH_DEATHS sets the number of random deaths per series (12 by default);
// PELLIX_DEATH_SEED repeats a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LogAudit.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

constexpr int kWriters = 4;
constexpr long kRecords = 20000;
constexpr int kRandomDeaths = 12;

unsigned long EnvNumber(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : fallback;
}

#ifdef _WIN32
// TerminateProcess, and ExitProcess with the timer possibly inside a flush.
const std::vector<std::string> kDeaths = {"wait", "exit"};
#else
const std::vector<std::string> kDeaths = {"wait", "abort", "segv", "term", "exit"};
#endif

struct Stored {
    int seqNo = 0;
    int run = 0;
    long k = 0;
};

// "run <r> rec <k>"
bool ParseMessage(const std::string& message, int* run, long* k) {
    char tail = 0;
    return std::sscanf(message.c_str(), "run %d rec %ld%c", run, k, &tail) == 2;
}

// Every line storage s0 holds, in the order of its files, day by day. Unless `settled`, the
// last file may end inside a line: a host died between the writes of a flush.
std::vector<Stored> ReadSeries(const std::string& dir, bool encrypted, bool settled = true) {
    const SeriesReader reader(encrypted);
    std::vector<Stored> stored;
    for (const auto& day : LineFilesByDay(dir, "s0", encrypted)) {
        for (const std::string& path : day.second) {
            SCOPED_TRACE(path);
            std::string unterminated;
            for (const std::string& bytes : SplitLines(ReadFile(path), &unterminated)) {
                std::string line;
                AuditRecord record;
                Stored one;
                if (!reader.Line(bytes, &line) || !ParseNumberedRecord(line, &record) ||
                    !ParseMessage(record.message, &one.run, &one.k)) {
                    ADD_FAILURE() << "not a whole record line: '" << bytes << "'";
                    continue;
                }
                EXPECT_EQ(record.tag, "t0");
                one.seqNo = record.seqNo;
                stored.push_back(one);
            }
            if (settled) {
                EXPECT_EQ(unterminated, "");
            }
        }
    }
    return stored;
}

// Each run's records 0 .. records-1, each exactly once.
void ExpectEveryRecordOnce(const std::vector<Stored>& stored, int runs, long records) {
    std::map<int, std::vector<int>> seen;  // run -> how often each k
    for (const Stored& one : stored) {
        std::vector<int>& counts = seen[one.run];
        counts.resize(static_cast<size_t>(records));
        ASSERT_TRUE(one.k >= 0 && one.k < records) << "run " << one.run << " rec " << one.k;
        ++counts[static_cast<size_t>(one.k)];
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(runs));
    for (const auto& run : seen) {
        for (long k = 0; k < records; ++k) {
            const int count = run.second[static_cast<size_t>(k)];
            ASSERT_EQ(count, 1) << "run " << run.first << " rec " << k;
        }
    }
}

bool AnyStoreIn(const std::string& dir) {
    return ListNames(dir).size() != NamesButStores(dir).size();
}

class Host {
  public:
    Host(const TempDir& dir, int run, bool encrypted, const std::string& death, long delayUs)
        : m_sReady(dir.Join("ready" + std::to_string(run))) {
        const std::vector<std::string> args = {dir.Join("logs"),
                                               m_sReady,
                                               std::to_string(run),
                                               std::to_string(kRecords),
                                               std::to_string(kWriters),
                                               encrypted ? "1" : "0",
                                               death,
                                               std::to_string(delayUs)};
        m_bStarted = m_Child.Start(SiblingProgram("death_host"), args);
    }
    bool started() const { return m_bStarted; }
    // Waits until every record's call has returned in the host.
    bool WaitReady() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!Exists(m_sReady) && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Exists(m_sReady);
    }
    ChildProcess& child() { return m_Child; }

  private:
    const std::string m_sReady;
    ChildProcess m_Child;
    bool m_bStarted = false;
};

void DieAgainAndAgain(bool encrypted) {
    const unsigned seed =
        static_cast<unsigned>(EnvNumber("PELLIX_DEATH_SEED", std::random_device()()));
    SCOPED_TRACE("PELLIX_DEATH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);

    // Every death with the lines only pending, then random deaths at random moments.
    std::vector<std::pair<std::string, long>> deaths;
    for (const std::string& death : kDeaths) deaths.emplace_back(death, -1);
    std::uniform_int_distribution<size_t> anyDeath(0, kDeaths.size() - 1);
    std::uniform_int_distribution<long> delayUs(0, 3000);
    const unsigned long randomDeaths = EnvNumber("PELLIX_DEATH_DEATHS", kRandomDeaths);
    for (unsigned long i = 0; i < randomDeaths; ++i) {
        deaths.emplace_back(kDeaths[anyDeath(random)], delayUs(random));
    }

    TempDir dir;
    const std::string logDir = dir.Join("logs");
    size_t onDiskAtDeath = 0;
    int insideAFlush = 0;
    for (size_t run = 0; run <= deaths.size(); ++run) {
        const bool last = run == deaths.size();
        const std::string death = last ? "none" : deaths[run].first;
        const long delay = last ? -1 : deaths[run].second;
        SCOPED_TRACE("run " + std::to_string(run) + " dies by " + death + " after " +
                     std::to_string(delay) + " us");
        Host host(dir, static_cast<int>(run), encrypted, death, delay);
        ASSERT_TRUE(host.started());
        if (death == "wait") {
            ASSERT_TRUE(host.WaitReady()) << "the host did not write its records";
            if (delay >= 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
            ASSERT_TRUE(host.child().Kill());
        } else {
            const int code = host.child().Wait();
            if (last || death == "exit") {
                ASSERT_EQ(code, last ? 0 : 7) << "the host failed";
            } else {
                ASSERT_NE(code, 0) << "the host did not die";
            }
            ASSERT_TRUE(host.WaitReady()) << "the host died before its records were written";
        }
        // What the run's own flush put on disk before it died: some, and not all, means the
        // death came inside the flush.
        const size_t onDisk = ReadSeries(logDir, encrypted, false).size();
        const size_t ofThisRun = onDisk - onDiskAtDeath - (run == 0 ? 0 : kRecords);
        if (!last && ofThisRun > 0 && ofThisRun < static_cast<size_t>(kRecords)) ++insideAFlush;
        onDiskAtDeath = onDisk;
    }

    const std::vector<Stored> stored = ReadSeries(logDir, encrypted);
    ExpectEveryRecordOnce(stored, static_cast<int>(deaths.size()) + 1, kRecords);
    for (size_t i = 1; i < stored.size(); ++i) {
        ASSERT_LE(stored[i - 1].run, stored[i].run) << "line " << i << " of the series";
        // Across midnight the numbers start again; within a day they rise through every run.
        if (stored[i].seqNo != 1) {
            ASSERT_LT(stored[i - 1].seqNo, stored[i].seqNo) << "line " << i << " of the series";
        }
    }
    EXPECT_FALSE(AnyStoreIn(logDir));
    std::cout << "death recovery (" << (encrypted ? "encrypted" : "plain") << "): " << deaths.size()
              << " deaths, " << insideAFlush << " inside a flush, " << stored.size()
              << " records each once and in order" << std::endl;
}

TEST(DeathRecoveryTest, PlainRecordsSurviveEveryDeath) { DieAgainAndAgain(false); }

TEST(DeathRecoveryTest, EncryptedRecordsSurviveEveryDeath) { DieAgainAndAgain(true); }

TEST(DeathRecoveryTest, TwoProcessesOnOneStorageEachLeaveTheirOwnLines) {
    TempDir dir;
    Host first(dir, 0, false, "wait", -1);
    Host second(dir, 1, false, "wait", -1);
    ASSERT_TRUE(first.started() && second.started());
    ASSERT_TRUE(first.WaitReady() && second.WaitReady());
    ASSERT_TRUE(first.child().Kill());
    ASSERT_TRUE(second.child().Kill());
    Host next(dir, 2, false, "none", -1);
    ASSERT_EQ(next.child().Wait(), 0);

    const std::vector<Stored> stored = ReadSeries(dir.Join("logs"), false);
    ExpectEveryRecordOnce(stored, 3, kRecords);
    // Each process numbers alone; each run's lines are in the order of its numbers, and the
    // next run's come after both.
    std::map<int, int> lastOfRun;
    for (size_t i = 0; i < stored.size(); ++i) {
        int& last = lastOfRun[stored[i].run];
        ASSERT_LT(last, stored[i].seqNo) << "line " << i;
        last = stored[i].seqNo;
    }
    const auto isNext = [](const Stored& one) { return one.run == 2; };
    const auto firstOfNext = std::find_if(stored.begin(), stored.end(), isNext);
    EXPECT_EQ(firstOfNext - stored.begin(), 2 * kRecords);
    EXPECT_TRUE(std::all_of(firstOfNext, stored.end(), isNext));
    EXPECT_FALSE(AnyStoreIn(dir.Join("logs")));
}

}  // namespace
}  // namespace Pellix
