// Concurrency soak: 16 threads write through many handles on shared storages while the timer
// runs passes back to back (period 0) with a size limit of 0 (every flush with lines rolls its
// file over), some records are content records, the fake clock moves on, and new storages are
// bound during the run. Afterwards every record is on disk exactly once (each line carries its
// thread and that thread's count), each thread's records keep their order within a storage,
// numbers are unique per storage and day, every content file holds the payload of its own
// record, and PellixFini leaves no storage behind. Run it under ThreadSanitizer too.
//
// PELLIX_SOAK_SECONDS sets the length of the run (2 seconds by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "support/LogAudit.h"
#include "support/ResidentMemory.h"

namespace Pellix {
namespace {

constexpr int kThreads = 16;
constexpr int kSharedStorages = 4;
constexpr int kHandlesPerStorage = 2;  // per thread
// Keeps the files of a run within bounds: at most this many records per thread and second.
constexpr long kMaxRecordsPerThreadSecond = 20000;
constexpr int kContentEvery = 1000;

int SoakSeconds() {
    const char* value = std::getenv("PELLIX_SOAK_SECONDS");
    const int seconds = value != nullptr ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : 2;
}

// "w<thread> <count>" for writer threads, "w-1 <count>" for the registering thread.
bool ParseMessage(const std::string& message, int* thread, long* count) {
    const size_t space = message.find(' ');
    if (message.size() < 4 || message[0] != 'w' || space == std::string::npos) return false;
    try {
        *thread = std::stoi(message.substr(1, space - 1));
        *count = std::stol(message.substr(space + 1));
        return true;
    } catch (...) {
        return false;
    }
}

std::string Message(int thread, long count) {
    return "w" + std::to_string(thread) + " " + std::to_string(count);
}

class SoakTest : public LibraryTest {};

TEST_F(SoakTest, EveryRecordOnceUnderConcurrentWritersPassesAndRegistrations) {
    const long residentAtStart = ResidentKiB();
    const long maxRecordsPerThread = kMaxRecordsPerThreadSecond * SoakSeconds();
    ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 0, 0, false, true, 7, 0, false), 1);

    std::atomic<bool> stop{false};
    std::vector<long> written(kThreads + 1, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            std::vector<CPellix> handles;
            for (int s = 0; s < kSharedStorages; ++s) {
                for (int h = 0; h < kHandlesPerStorage; ++h) {
                    handles.emplace_back();
                    handles.back().storage(("p" + std::to_string(s)).c_str(),
                                           ("t" + std::to_string(t)).c_str());
                }
            }
            long count = 0;
            for (; count < maxRecordsPerThread && !stop.load(); ++count) {
                CPellix& handle = handles[static_cast<size_t>(count) % handles.size()];
                const std::string message = Message(t, count);
                if (count % kContentEvery == 0) {
                    handle(CPellix::LvlInfo).Content(message.c_str(), "%s", message.c_str());
                } else if (count % 2 == 0) {
                    handle(CPellix::LvlInfo).Write("%s", message.c_str());
                } else {
                    handle.Write2(CPellix::LvlDebug, message);
                }
            }
            written[static_cast<size_t>(t)] = count;
        });
    }
    // This thread binds new storages during the run, writes to each, and moves the clock on
    // so that roll-overs get names of their own.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SoakSeconds());
    int registered = 0;
    long residentPeak = residentAtStart;
    for (long count = 0; std::chrono::steady_clock::now() < end; ++count) {
        CPellix handle;
        handle.storage(("dyn" + std::to_string(registered++)).c_str(), "reg");
        handle(CPellix::LvlInfo).Write("%s", Message(-1, count).c_str());
        written[kThreads] = count + 1;
        m_Clock.Advance(1000);
        residentPeak = std::max(residentPeak, ResidentKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop.store(true);
    for (std::thread& writer : writers) writer.join();
    PellixFini();
    EXPECT_EQ(App().TEST_StorageCount(), 0u);
    const long residentAfter = ResidentKiB();

    // Every record once; per storage, each thread's records in its order.
    std::map<int, std::vector<int>> seen;  // thread -> how often each count was found
    for (int t = 0; t <= kThreads; ++t)
        seen[t == kThreads ? -1 : t].assign(static_cast<size_t>(written[static_cast<size_t>(t)]),
                                            0);
    std::vector<std::string> storages;
    for (int s = 0; s < kSharedStorages; ++s) storages.push_back("p" + std::to_string(s));
    for (int r = 0; r < registered; ++r) storages.push_back("dyn" + std::to_string(r));
    long verified = 0;
    size_t files = 0;
    for (const std::string& storage : storages) {
        SCOPED_TRACE(storage);
        for (const auto& day : LineFilesByDay(m_Dir.path(), storage)) {
            std::map<int, std::string> byNumber;
            std::map<int, long> lastOfThread;
            files += day.second.size();
            for (const std::string& path : day.second) {
                std::string unterminated;
                for (const std::string& line : SplitLines(ReadFile(path), &unterminated)) {
                    AuditRecord record;
                    int thread = 0;
                    long count = 0;
                    ASSERT_TRUE(ParseNumberedRecord(line, &record)) << line;
                    ASSERT_TRUE(ParseMessage(record.message, &thread, &count)) << line;
                    ASSERT_TRUE(seen.count(thread) != 0 &&
                                count < static_cast<long>(seen[thread].size()))
                        << line;
                    ++seen[thread][static_cast<size_t>(count)];
                    EXPECT_TRUE(byNumber.emplace(record.seqNo, record.message).second)
                        << "number " << record.seqNo << " twice";
                    auto last = lastOfThread.find(thread);
                    if (last != lastOfThread.end()) {
                        EXPECT_GT(count, last->second) << "out of order: " << line;
                    }
                    lastOfThread[thread] = count;
                    ++verified;
                }
                EXPECT_EQ(unterminated, "") << path;
            }
            const auto contents = ContentFilesByDay(m_Dir.path(), storage);
            const auto ofDay = contents.find(day.first);
            if (ofDay == contents.end()) continue;
            for (const auto& file : ofDay->second) {
                EXPECT_EQ(ReadFile(file.second), byNumber[file.first]) << file.second;
            }
        }
    }
    for (const auto& thread : seen) {
        for (size_t count = 0; count < thread.second.size(); ++count) {
            ASSERT_EQ(thread.second[count], 1)
                << "record " << count << " of thread " << thread.first;
        }
    }
    long total = 0;
    for (long count : written) total += count;
    EXPECT_EQ(verified, total);
    std::cout << "soak: " << total << " records written and verified, " << files << " line files, "
              << registered << " storages bound during the run";
    if (residentAtStart > 0) {
        std::cout << "; resident memory " << residentAtStart << " KiB at start, " << residentPeak
                  << " KiB at most, " << residentAfter << " KiB after PellixFini";
    }
    std::cout << std::endl;
}

}  // namespace
}  // namespace Pellix
