// Retention cleanup: each flush with lines deletes the storage's own line files created at or
// before the cut-off, keeping today's current file.
#include <string>
#include <vector>

#include "platform/testing/EnvWrapper.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

// The same file system, with names compared without regard to letter case (as on Windows).
class CaseBlindEnv : public EnvWrapper {
  public:
    using EnvWrapper::EnvWrapper;
    // Overriding this one answer lets the matching of names without regard to case run on a
    // platform whose own file system tells cases apart.
    bool NamesIgnoreCase() const override { return true; }
};

// Fixes now at 10:00 on 26 February 2024, so the cut-offs in the tables below are exact. Age is
// set per entry through times and judged by creation time, not by the date in the name.
class CleanUpTest : public StorageTest {
  protected:
    CleanUpTest() { clock.SetLocalNow(2024, 2, 26, 10, 0, 0); }

    // One row of a table: created is the creation time to pretend, kept is whether the entry must
    // still exist after the flush. folder comes last with a default, so rows for plain files can
    // leave it out.
    struct Entry {
        const char* name;
        int64_t created;
        bool kept;
        bool folder = false;
    };

    // Creates the entries, flushes one line with keepDays and checks which entries remain.
    void Check(int keepDays, const std::vector<Entry>& entries) {
        // A test may call Check more than once, as the loop over 0 and -3 does, and entries left
        // from one run would falsify the next.
        FreshLogDir();
        for (const Entry& e : entries) {
            if (e.folder) {
                // A failing ASSERT returns from Check alone; the calling test carries on after it.
                ASSERT_TRUE(env.CreateDir(Path(e.name)).ok());
            } else {
                Write(e.name, "x");
            }
            // Must come before the flush, which compares this time with its cut-off.
            times.SetCreationTime(Path(e.name), e.created);
        }
        auto storage = Make();
        // The queued line is what makes the flush clean up at all; NothingQueuedDeletesNothing
        // covers the flush without one.
        storage->QueueUndrawn("line\r\n");
        storage->Flush(keepDays);
        for (const Entry& e : entries) {
            // EXPECT rather than ASSERT, so one run reports every entry that went wrong, each with
            // its name.
            EXPECT_EQ(Exists(Path(e.name)), e.kept) << e.name << " with keepDays " << keepDays;
        }
    }

    // Earlier than each cut-off used here (25 February 00:00:00 for one day, 26 February 09:00:00
    // for zero), so an entry of this age that stays is kept for its name or kind, not for its age.
    const int64_t kLongAgo = Seconds(2024, 1, 1, 0, 0, 0);
};

TEST_F(CleanUpTest, OneDayKeepsFromMidnightOfYesterday) {
    // With keepDays 1 the cut-off is 25 February 00:00:00 and it is inclusive: a file created in
    // that very second goes, one created a second later stays. The last row is today's current
    // file, which stays however old it is.
    Check(1, {
                 {"orders20240224.log", Seconds(2024, 2, 25, 0, 0, 0), false},
                 {"orders20240224235959.log", Seconds(2024, 2, 24, 23, 59, 59), false},
                 {"orders20240225.log", Seconds(2024, 2, 25, 0, 0, 1), true},
                 {"orders20240226080000.log", Seconds(2024, 2, 26, 8, 0, 0), true},
                 {"orders20240226.log", kLongAgo, true},
             });
}

TEST_F(CleanUpTest, ZeroDaysKeepsTheLastHour) {
    for (int keepDays : {0, -3}) {  // a negative window counts as 0 days
        // The cut-off is one hour before now, 09:00:00, again inclusive: 09:00:00 goes and
        // 09:00:01 stays. The .log.enc row shows that files of the encrypted series age by the
        // same rule.
        Check(keepDays, {
                            {"orders20240226080000.log", Seconds(2024, 2, 26, 9, 0, 0), false},
                            {"orders20240226085959.log", Seconds(2024, 2, 26, 8, 59, 59), false},
                            {"orders20240226090001.log", Seconds(2024, 2, 26, 9, 0, 1), true},
                            {"orders20240225.log.enc", Seconds(2024, 2, 25, 12, 0, 0), false},
                            {"orders20240226.log", kLongAgo, true},
                        });
    }
}

TEST_F(CleanUpTest, OnlyTheStoragesOwnLineFiles) {
    // All rows are equally old, so the name decides. After "orders" must come 8 digits of a date
    // or 14 of a date and time, then .log or .log.enc. "orders220240201" leaves nine digits and
    // stays. "orders12345620240226" leaves 14, but they read as year 1234, month 56, so it stays
    // too. Hour 25 and minute 60 are refused, while second 60 is accepted, as the last row shows.
    Check(0, {
                 {"orders20240226.log.enc", kLongAgo, false},  // today's file of the other series
                 {"orders20240201.log", kLongAgo, false},
                 {"orders220240201.log", kLongAgo, true},  // storage orders2
                 {"orders2.log", kLongAgo, true},
                 {"orders-old.txt", kLongAgo, true},
                 {"orders20240201.log.bak", kLongAgo, true},
                 // letter case counts where the file system sees it
                 {"ORDERS20240201.LOG", kLongAgo, !env.NamesIgnoreCase()},
                 {"other20240201.log", kLongAgo, true},
                 {"orders20240226", kLongAgo, true, true},  // today's content folder
                 // Digits that form no valid date and time belong to someone else.
                 {"orders12345620240226.log", kLongAgo, true},  // storage orders123456
                 {"orders12345620240201.log", kLongAgo, true},
                 {"orders20240230.log", kLongAgo, true},
                 {"orders20241301.log", kLongAgo, true},
                 {"orders19000000.log", kLongAgo, true},
                 {"orders20240201250000.log", kLongAgo, true},
                 {"orders20240201126000.log", kLongAgo, true},
                 {"orders2024020112000.log", kLongAgo, true},
                 {"orders20240201120000.log", kLongAgo, false},
                 {"orders20240229235960.log.enc", kLongAgo, false},
             });
}

TEST_F(CleanUpTest, ContentFolderAndItsFilesArePassedOver) {
    // Content folders go by the date in their names (content_expiry_test), never by age.
    FreshLogDir();
    // Built as a string because it is joined with literals below; the separator comes from env, so
    // the paths fit the platform.
    const std::string sep(1, env.PathSeparator());
    ASSERT_TRUE(env.CreateDir(Path("orders20240226")).ok());
    Write("orders20240226" + sep + "20240226_1.log", "payload");
    times.SetCreationTime(Path("orders20240226"), kLongAgo);
    times.SetCreationTime(Path("orders20240226" + sep + "20240226_1.log"), kLongAgo);
    auto storage = Make();
    storage->QueueUndrawn("line\r\n");
    // Zero days is the strictest window: a line file as old as these entries would be deleted.
    storage->Flush(0);
    // Reading the payload back proves at once that the folder, the file and its content are still
    // there.
    EXPECT_EQ(Read("orders20240226" + sep + "20240226_1.log"), "payload");
}

TEST_F(CleanUpTest, NamesIgnoringCase) {
    CaseBlindEnv caseBlind(&env);
    // Has to be set before Check, which makes the storage. That storage is local to Check, so it
    // is destroyed before caseBlind is.
    context.env = &caseBlind;
    // The first row is the one at risk: if the current file were recognised by exact spelling, its
    // capitals would make it look like an old file and it would be deleted. The last row stays
    // because nine digits follow the prefix, whatever the case.
    Check(0, {
                 {"ORDERS20240226.LOG", kLongAgo, true},  // today's current file
                 {"ORDERS20240201.LOG", kLongAgo, false},
                 {"Orders20240201120000.Log.Enc", kLongAgo, false},
                 {"ORDERS220240201.LOG", kLongAgo, true},
             });
}

TEST_F(CleanUpTest, StorageInASubfolderCleansItsFilesThere) {
    // Windows takes both separators: either one places the files in the subfolder.
    for (const std::string& name : SubfolderNames("sub", "orders")) {
        SCOPED_TRACE(name);
        FreshLogDir();
        ASSERT_TRUE(env.CreateDir(Path("sub")).ok());
        const std::string in = std::string("sub") + env.PathSeparator();
        for (const char* file : {"orders20240201.log", "orders20240201120000.log"}) {
            Write(in + file, "old");
            times.SetCreationTime(Path(in + file), kLongAgo);
        }
        // Same file name and age as in the subfolder, but in the log folder itself, where it
        // belongs to the storage "orders". It must survive the cleaning of sub.
        Write("orders20240201.log", "storage orders");
        times.SetCreationTime(Path("orders20240201.log"), kLongAgo);
        auto storage = Make(name.c_str());
        storage->QueueUndrawn("line\r\n");
        storage->Flush(0);
        // Comparing the whole listing shows both that the old files are gone and that the new
        // line's file was created in the subfolder.
        EXPECT_EQ(ListNames(Path("sub")), std::vector<std::string>{"orders20240226.log"});
        EXPECT_TRUE(Exists(Path("orders20240201.log")));
    }
}

TEST_F(CleanUpTest, NothingQueuedDeletesNothing) {
    FreshLogDir();
    Write("orders20240201.log", "old");
    times.SetCreationTime(Path("orders20240201.log"), kLongAgo);
    auto storage = Make();
    // The file is old enough to go even with the widest window used here, so its survival comes
    // from the empty queue.
    storage->Flush(0);
    EXPECT_TRUE(Exists(Path("orders20240201.log")));
}

TEST_F(CleanUpTest, FailuresOfListingAndDeletingLeaveTheFlushGoing) {
    struct Case {
        const char* name;
        Op op;
        bool deleted;
    };
    const Case cases[] = {
        {"listing fails", Op::ListDir, false},
        {"deleting fails", Op::RemoveFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Write("orders20240201.log", "old");
        times.SetCreationTime(Path("orders20240201.log"), kLongAgo);
        auto storage = Make();
        storage->QueueUndrawn("line\r\n");
        // Armed after the set-up, so that neither writing the old file nor making the storage can
        // use up the single failure.
        env.FailNth(c.op, 1, StatusCode::kIOError);
        storage->Flush(0);
        env.ClearFaults();
        EXPECT_EQ(Exists(Path("orders20240201.log")), !c.deleted);
        // Cleaning up is secondary: whichever step of it fails, the queued line must still reach
        // today's file.
        EXPECT_EQ(Read("orders20240226.log"), "line\r\n");
        // The next flush with lines tries again.
        storage->QueueUndrawn("again\r\n");
        // The fault is cleared by now, so the file spared by the failed attempt is deleted here.
        storage->Flush(0);
        EXPECT_FALSE(Exists(Path("orders20240201.log")));
    }
}

}  // namespace
}  // namespace Pellix
