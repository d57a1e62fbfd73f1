// Crash recovery: a host process writing numbered and content records on several storages is
// killed at random moments, many times, and restarted each time. Afterwards:
// - every line on disk is a whole record line, or a damaged line of its own (a line cut by a
//   kill, which the next run ended before appending);
// - numbers are unique per storage and day, and every run numbered above every number that
//   earlier runs had put on disk that day, in line files and content files alike;
// - each run's records are on disk in order from its first one, up to where the kill came;
// - every content file is whole and holds the payload of the record line of its own number.
//
// Kills seldom cut a line (a write call of the library is not torn by a kill), so after every
// fourth kill the test tears one itself: it appends the head of a record line to the current
// file of s0, as a write cut short by a power loss would leave it.
//
// Both series are run: plain numbered lines, and encrypted lines (whose cut cipher text
// decrypts to a prefix of its record line).
//
// PELLIX_CRASH_KILLS sets the number of kills per series (20 by default); PELLIX_CRASH_SEED
// repeats a run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LogAudit.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

constexpr int kStorages = 3;
constexpr int kFinalRecords = 200;

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// "run <r> rec <k>"
bool ParseMessage(const std::string& message, int* run, long* k) {
    const size_t rec = message.find(" rec ");
    if (message.compare(0, 4, "run ") != 0 || rec == std::string::npos) return false;
    try {
        size_t used = 0;
        *run = std::stoi(message.substr(4, rec - 4), &used);
        if (used != rec - 4) return false;
        *k = std::stol(message.substr(rec + 5), &used);
        return used == message.size() - rec - 5;
    } catch (...) {
        return false;
    }
}

struct Placed {
    int run = 0;
    long k = 0;
};

// Everything one storage holds on disk, checked as it is read.
struct StorageAudit {
    std::map<std::string, std::map<int, Placed>> lines;  // day -> number -> record
    std::map<std::string, std::map<int, Placed>> contents;
    int damaged = 0;
    long whole = 0;
};

StorageAudit Audit(const std::string& dir, int storage, const SeriesReader& reader) {
    StorageAudit audit;
    const std::string name = "s" + std::to_string(storage);
    const std::string tag = "t" + std::to_string(storage);
    for (const auto& day : LineFilesByDay(dir, name, reader.encrypted())) {
        for (const std::string& path : day.second) {
            SCOPED_TRACE(path);
            std::string unterminated;
            for (const std::string& stored : SplitLines(ReadFile(path), &unterminated)) {
                AuditRecord record;
                Placed placed;
                std::string line;
                if (!reader.Line(stored, &line) || !ParseNumberedRecord(line, &record) ||
                    !ParseMessage(record.message, &placed.run, &placed.k)) {
                    ++audit.damaged;
                    continue;
                }
                EXPECT_EQ(record.tag, tag);
                EXPECT_EQ(record.level, "info");
                const bool fresh = audit.lines[day.first].emplace(record.seqNo, placed).second;
                EXPECT_TRUE(fresh) << "number " << record.seqNo << " twice on " << day.first;
                ++audit.whole;
            }
            // Only the last run's file can end inside a line; it did not, as it finished.
            EXPECT_EQ(unterminated, "");
        }
    }
    for (const auto& day : ContentFilesByDay(dir, name, reader.encrypted())) {
        for (const auto& file : day.second) {
            Placed placed;
            std::string payload;
            EXPECT_TRUE(reader.Payload(ReadFile(file.second), &payload) &&
                        ParseMessage(payload, &placed.run, &placed.k))
                << "content file " << file.second << " holds '" << payload << "'";
            audit.contents[day.first][file.first] = placed;
        }
    }
    return audit;
}

void Check(const StorageAudit& audit, int runs, int kills) {
    // A kill leaves at most one cut line behind.
    EXPECT_LE(audit.damaged, kills);
    // Each run's records by day and number: across midnight a run goes on in the next day.
    std::map<int, std::vector<long>> recordsOfRun;
    for (const auto& day : audit.lines) {
        // Per run: its numbers, and the highest number that runs before it left on disk.
        std::map<int, std::vector<std::pair<int, long>>> byRun;  // run -> (number, k)
        for (const auto& entry : day.second)
            byRun[entry.second.run].emplace_back(entry.first, entry.second.k);
        std::map<int, int> highest;  // run -> its highest number on disk, lines and contents
        for (const auto& run : byRun) highest[run.first] = run.second.back().first;
        const auto contents = audit.contents.find(day.first);
        if (contents != audit.contents.end()) {
            for (const auto& entry : contents->second) {
                int& high = highest[entry.second.run];
                high = std::max(high, entry.first);
            }
        }
        int earlier = 0;
        for (const auto& run : highest) {
            const auto records = byRun.find(run.first);
            if (records != byRun.end()) {
                EXPECT_GT(records->second.front().first, earlier)
                    << "run " << run.first << " numbered below a number of an earlier run";
                for (const auto& record : records->second) {
                    recordsOfRun[run.first].push_back(record.second);
                }
            }
            earlier = std::max(earlier, run.second);
        }
    }
    // The run's records by number are its records in order, from its first one up to where
    // the kill came.
    for (const auto& run : recordsOfRun) {
        for (size_t i = 0; i < run.second.size(); ++i) {
            EXPECT_EQ(run.second[i], static_cast<long>(i)) << "run " << run.first;
            if (run.second[i] != static_cast<long>(i)) break;
        }
    }
    // The last run finished: all of its records are there.
    EXPECT_EQ(recordsOfRun[runs - 1].size(), static_cast<size_t>(kFinalRecords));
    // Every content file holds the payload of the record line of its own number.
    for (const auto& day : audit.contents) {
        const auto lines = audit.lines.find(day.first);
        for (const auto& entry : day.second) {
            EXPECT_EQ(entry.second.k % 8, 0);
            if (lines == audit.lines.end()) continue;
            const auto line = lines->second.find(entry.first);
            // The line may have been queued and lost with the kill; the content was written at
            // once.
            if (line == lines->second.end()) continue;
            EXPECT_EQ(line->second.run, entry.second.run) << "content " << entry.first;
            EXPECT_EQ(line->second.k, entry.second.k) << "content " << entry.first;
        }
    }
}

void KillAndRestart(bool encrypted) {
    const int kills = EnvInt("PELLIX_CRASH_KILLS", 20);
    const unsigned seed = static_cast<unsigned>(
        EnvInt("PELLIX_CRASH_SEED", static_cast<int>(std::random_device()() & 0x7fffffff)));
    SCOPED_TRACE("PELLIX_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 150);

    int torn = 0;
    TempDir dir;
    const std::string logDir = dir.Join("logs");
    const std::string host = SiblingProgram("crash_host");
    for (int run = 0; run <= kills; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string ready = dir.Join("ready" + std::to_string(run));
        std::vector<std::string> args = {logDir, ready, std::to_string(run),
                                         std::to_string(kStorages), encrypted ? "1" : "0"};
        const bool last = run == kills;
        if (last) args.push_back(std::to_string(kFinalRecords));
        ChildProcess child;
        ASSERT_TRUE(child.Start(host, args)) << host;
        if (last) {
            ASSERT_EQ(child.Wait(), 0);
            break;
        }
        // The kill comes while the host writes, at a random moment after its start-up.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Exists(ready) && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(Exists(ready)) << "the host did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ASSERT_TRUE(child.Kill());
        const auto files = LineFilesByDay(logDir, "s0", encrypted);
        // A kill right after start-up may come before the first flush made a file, or before
        // a run ended the line torn earlier: each torn line stays a line of its own.
        const std::string current = files.empty() ? "" : files.rbegin()->second.back();
        const std::string bytes = current.empty() ? "" : ReadFile(current);
        if (run % 4 == 0 && !bytes.empty() && bytes.back() == '\n') {
            std::string unterminated;
            const std::vector<std::string> lines = SplitLines(bytes, &unterminated);
            ASSERT_FALSE(lines.empty());
            WriteFile(current, bytes + lines.back().substr(0, 25));
            ++torn;
        }
    }

    long whole = 0;
    int damaged = 0;
    const SeriesReader reader(encrypted);
    for (int storage = 0; storage < kStorages; ++storage) {
        SCOPED_TRACE("storage s" + std::to_string(storage));
        const StorageAudit audit = Audit(logDir, storage, reader);
        Check(audit, kills + 1, kills);
        if (storage == 0) {
            EXPECT_GE(audit.damaged, torn);
        }
        whole += audit.whole;
        damaged += audit.damaged;
    }
    std::cout << "crash recovery (" << (encrypted ? "encrypted" : "plain") << "): " << kills
              << " kills survived, " << whole << " record lines verified on " << kStorages
              << " storages, " << damaged << " damaged lines (" << torn << " torn by the test)"
              << std::endl;
}

TEST(CrashRecoveryTest, PlainSeriesLosesNoNumberAndReusesNone) { KillAndRestart(false); }

TEST(CrashRecoveryTest, EncryptedSeriesLosesNoNumberAndReusesNone) { KillAndRestart(true); }

}  // namespace
}  // namespace Pellix
