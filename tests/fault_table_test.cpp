// Faults through the whole write path: the library runs over the test doubles, handles write
// records and content records on two storages, numbered and again encrypted, maintenance passes are
// run directly, and each row of the table fails one point of the path for a while. After the fault
// clears (and PellixFini), every record written is on disk exactly once, in the order it was
// written, as a whole line; every content payload is in the file of its own record's number; no
// temporary or cut file is left. Every writer's call returns meanwhile; none reports anything.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "support/LogAudit.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

constexpr int kStorages = 2;
constexpr int kRecordsPerRound = 300;  // 1000-byte lines: a flush writes in several pieces
constexpr int kContentEvery = 50;

std::string Message(int k) {
    std::string message = "m" + std::to_string(k) + " ";
    message.resize(950, '.');
    return message;
}

std::string Payload(int k) { return "payload " + std::to_string(k); }

// The parameter: the encrypted series, else the numbered one.
class FaultTableTest : public LibraryTest, public ::testing::WithParamInterface<bool> {
  protected:
    // Round `round` of records on every storage: numbered k from `*next` on.
    void WriteRound(std::vector<CPellix>& handles, int* next) {
        for (int i = 0; i < kRecordsPerRound; ++i, ++*next) {
            for (CPellix& handle : handles) {
                if (*next % kContentEvery == 0) {
                    handle(CPellix::LvlInfo)
                        .Content(Payload(*next).c_str(), "%s", Message(*next).c_str());
                } else {
                    handle(CPellix::LvlInfo).Write(Message(*next));
                }
            }
        }
    }

    // A maintenance pass as the timer runs it, a second later than the last.
    void Pass() {
        m_Clock.Advance(1000);
        (void)App().Run();
    }

    void CheckStorage(const std::string& dir, const std::string& name, int records,
                      const SeriesReader& reader) {
        SCOPED_TRACE(name);
        const auto files = LineFilesByDay(dir, name, reader.encrypted());
        ASSERT_EQ(files.size(), 1u);
        std::vector<std::string> messages;
        std::map<int, std::string> byNumber;
        int previous = 0;
        for (const std::string& path : files.begin()->second) {
            std::string unterminated;
            for (const std::string& stored : SplitLines(ReadFile(path), &unterminated)) {
                AuditRecord record;
                std::string line;
                ASSERT_TRUE(reader.Line(stored, &line) && ParseNumberedRecord(line, &record))
                    << "not a whole line: " << stored;
                EXPECT_GT(record.seqNo, previous) << "out of order or twice";
                previous = record.seqNo;
                messages.push_back(record.message);
                byNumber[record.seqNo] = record.message;
            }
            EXPECT_EQ(unterminated, "") << path;
        }
        ASSERT_EQ(messages.size(), static_cast<size_t>(records));
        for (int k = 0; k < records; ++k) {
            ASSERT_EQ(messages[static_cast<size_t>(k)], Message(k)) << "record " << k;
        }
        // Content files: one per content record, each under its own record's number.
        const auto contents = ContentFilesByDay(dir, name, reader.encrypted());
        size_t count = 0;
        for (const auto& day : contents) {
            for (const auto& file : day.second) {
                std::string payload;
                ASSERT_TRUE(reader.Payload(ReadFile(file.second), &payload)) << file.second;
                ASSERT_EQ(payload.compare(0, 8, "payload "), 0) << file.second;
                const int k = std::stoi(payload.substr(8));
                EXPECT_EQ(payload, Payload(k));
                EXPECT_EQ(byNumber[file.first], Message(k)) << "content " << file.first;
                ++count;
            }
            // No temporary file is left beside them.
            EXPECT_EQ(ListNames(dir + Sep() + name + day.first).size(), day.second.size());
        }
        EXPECT_EQ(count, static_cast<size_t>((records + kContentEvery - 1) / kContentEvery));
    }
};

TEST_P(FaultTableTest, EveryRecordOnceInOrderAfterTheFaultClears) {
    const bool encrypted = GetParam();
    const SeriesReader reader(encrypted);
    struct Row {
        const char* name;
        uint64_t limitMB;
        bool diskWatch;
        // Armed before the records written during the fault (for faults of content writes
        // and of the record path), else just before the first pass.
        bool beforeWrites;
        std::function<void(FaultEnv&)> arm;
        Op op;  // the operation failed, whose n-th call from arming on must have been made
        int n;
    };
    const std::vector<Row> rows = {
        {"line file held elsewhere", 100, false, false,
         [](FaultEnv& e) { e.FailNth(Op::OpenLineFile, 1, StatusCode::kLocked, true); },
         Op::OpenLineFile, 1},
        {"log folder gone", 100, false, false,
         [](FaultEnv& e) { e.FailNth(Op::OpenLineFile, 1, StatusCode::kNotFound, true); },
         Op::OpenLineFile, 1},
        {"write of the first piece of a batch fails", 100, false, false,
         [](FaultEnv& e) { e.FailNth(Op::Append, 1, StatusCode::kIOError); }, Op::Append, 1},
        {"write of a middle piece fails", 100, false, false,
         [](FaultEnv& e) { e.FailNth(Op::Append, 2, StatusCode::kIOError); }, Op::Append, 2},
        {"write of the last piece fails", 100, false, false,
         [](FaultEnv& e) { e.FailNth(Op::Append, 3, StatusCode::kIOError); }, Op::Append, 3},
        {"write cut short inside the first line of a batch", 100, false, false,
         [](FaultEnv& e) { e.FailNthAppendAfter(1, 10); }, Op::Append, 1},
        {"write cut short halfway", 100, false, false,
         [](FaultEnv& e) { e.FailNthAppendAfter(2, 128 * 1024); }, Op::Append, 2},
        {"disk full for two passes", 100, false, false,
         [](FaultEnv& e) { e.FailNth(Op::Append, 1, StatusCode::kNoSpace, true); }, Op::Append, 1},
        {"length query fails", 100, false, false,
         [](FaultEnv& e) { e.FailNth(Op::Length, 1, StatusCode::kIOError, true); }, Op::Length, 1},
        {"size test after a piece fails", 100, false, false,
         [](FaultEnv& e) { e.FailNth(Op::Length, 2, StatusCode::kIOError); }, Op::Length, 2},
        {"roll-over rename fails", 0, false, false,
         [](FaultEnv& e) { e.FailNth(Op::Rename, 1, StatusCode::kIOError, true); }, Op::Rename, 1},
        {"content file cannot be created", 100, false, true,
         [](FaultEnv& e) { e.FailNth(Op::CreateOrTruncate, 1, StatusCode::kIOError, true); },
         Op::CreateOrTruncate, 1},
        {"content write fails halfway", 100, false, true,
         [](FaultEnv& e) { e.FailNthAppendAfter(1, 4, StatusCode::kNoSpace); }, Op::Append, 1},
        {"content rename fails", 100, false, true,
         [](FaultEnv& e) { e.FailNth(Op::Rename, 1, StatusCode::kIOError, true); }, Op::Rename, 1},
        {"local-time conversion fails", 100, false, true,
         [](FaultEnv& e) { e.FailNth(Op::ToLocal, 1, StatusCode::kInvalid, true); }, Op::ToLocal,
         1},
        {"cut-off of the cleanup fails", 100, false, false,
         [](FaultEnv& e) { e.FailNth(Op::FromLocal, 1, StatusCode::kInvalid, true); },
         Op::FromLocal, 1},
        {"free-space query fails", 100, true, false,
         [](FaultEnv& e) { e.FailNth(Op::FreeBytes, 1, StatusCode::kIOError, true); },
         Op::FreeBytes, 1},
    };
    int rowNumber = 0;
    for (const bool encrypted : {false, true}) {
        const SeriesReader reader(encrypted);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (encrypted ? ", encrypted" : ", numbered"));
            App().TEST_Reset(&m_Env, &m_Provider);
            m_Env.ClearFaults();
            m_Space.SetFreeBytes(uint64_t{100} << 30);
            const std::string dir = m_Dir.Join("row" + std::to_string(++rowNumber));
            ASSERT_EQ(
                PellixInit(dir.c_str(), 3600, 0, encrypted, true, 7, row.limitMB, row.diskWatch),
                1);
            std::vector<CPellix> handles(kStorages);
            for (int s = 0; s < kStorages; ++s) {
                const std::string name = "s" + std::to_string(s);
                // A file of an earlier year for the retention cleanup, which deletes it on the way.
                const std::string old =
                    dir + Sep() + name + "20250101" + (encrypted ? ".log.enc" : ".log");
                WriteFile(old, "old\r\n");
                m_Times.SetCreationTime(old, 0);
                handles[static_cast<size_t>(s)].storage(name.c_str(), "t");
            }
            int next = 0;
            WriteRound(handles, &next);
            const int callsBefore = m_Env.CallCount(row.op);
            if (row.beforeWrites) row.arm(m_Env);
            WriteRound(handles, &next);
            if (!row.beforeWrites) row.arm(m_Env);
            Pass();
            WriteRound(handles, &next);
            Pass();
            EXPECT_GE(m_Env.CallCount(row.op) - callsBefore, row.n) << "the fault was never met";
            m_Env.ClearFaults();
            Pass();
            WriteRound(handles, &next);
            PellixFini();
            for (int s = 0; s < kStorages; ++s) {
                CheckStorage(dir, "s" + std::to_string(s), next, reader);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Series, FaultTableTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Encrypted" : "Numbered";
                         });

}  // namespace
}  // namespace Pellix
