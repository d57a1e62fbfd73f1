// The disk-watch policy: its thresholds as functions, and the retention window that the
// maintenance pass derives from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.h"
#include "maintenance/DiskSpacePolicy.h"

namespace Pellix {
namespace {

// Boundary values go straight to the policy functions first, and then whole maintenance passes run
// against a simulated disk. The fixture stacks its environments, m_Env over m_Space over m_Clock,
// so a test can set the free space and the listed directory size without filling a disk. A test
// calls Init, sets those conditions and calls Windows, which runs passes on the test's own thread
// and records the window after each one. The window carries over from pass to pass until the
// library is started again.
constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kGiB = 1024 * kMiB;

// Free space counts in whole MiB, rounded down, and 512 is still short: 513 * kMiB - 1 bytes round
// to 512 and are short, one byte more is not. A failed query counts as short whatever number comes
// with it.
TEST(DiskSpacePolicyTest, FreeSpaceThreshold) {
    struct Case {
        const char* name;
        bool queryOk;
        uint64_t freeBytes;
        bool isShort;
    };
    const std::vector<Case> cases = {
        {"query failed", false, 100 * kGiB, true},
        {"nothing free", true, 0, true},
        {"exactly 512 MiB", true, 512 * kMiB, true},
        {"512 MiB and a byte rounds down to 512", true, 512 * kMiB + 1, true},
        {"a byte short of 513 MiB", true, 513 * kMiB - 1, true},
        {"exactly 513 MiB", true, 513 * kMiB, false},
        {"plenty", true, 100 * kGiB, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FreeSpaceIsShort(c.queryOk, c.freeBytes), c.isShort) << c.name;
    }
}

// The limit itself is already too large: 3221225471 bytes pass, 3221225472 do not.
TEST(DiskSpacePolicyTest, DirectorySizeThreshold) {
    EXPECT_FALSE(DirectoryIsTooLarge(0));
    EXPECT_FALSE(DirectoryIsTooLarge(3 * kGiB - 1));
    EXPECT_TRUE(DirectoryIsTooLarge(3 * kGiB));
    EXPECT_TRUE(DirectoryIsTooLarge(100 * kGiB));
}

// Each result is fed back in as the current window, so 7 goes to 6, 5 and 4, and one pass with
// enough space restores the configured 7 in a single step. At 0 a short pass leaves 0, never a
// negative window.
TEST(DiskSpacePolicyTest, WindowShrinksOneDayPerShortPassAndReturnsAtOnce) {
    int days = 7;
    std::vector<int> seen;
    for (bool isShort : {true, true, true, false}) {
        days = NextKeepDays(isShort, days, 7);
        seen.push_back(days);
    }
    EXPECT_EQ(seen, (std::vector<int>{6, 5, 4, 7}));
    EXPECT_EQ(NextKeepDays(true, 0, 7), 0);
    EXPECT_EQ(NextKeepDays(false, 0, 0), 0);
}

TEST(DiskSpacePolicyTest, ContentFoldersAreNotCounted) {
    TempDir dir;
    const std::string sep(1, Env::Default()->PathSeparator());
    WriteFile(dir.Join("s20260314.log"), std::string(1000, 'a'));
    WriteFile(dir.Join("t20260314.log"), std::string(234, 'b'));
    WriteFile(dir.Join("x"), "");  // ensures the folder below is not the only entry
    const std::string folder = dir.Join("s20260314");
    ASSERT_TRUE(Env::Default()->CreateDir(folder).ok());
    WriteFile(folder + sep + "20260314_1.log", std::string(5000, 'c'));

    std::vector<DirEntry> entries;
    ASSERT_TRUE(Env::Default()->ListDir(dir.path(), &entries).ok());
    // 1000 + 234 + 0 bytes of top-level files. The 5000 bytes inside the folder stay out, and so
    // does any size listed for the folder's own entry.
    EXPECT_EQ(TopLevelBytes(entries), 1234u);
}

// An Env whose listing of the log directory reports one more file of a chosen size.
class SizedDirEnv : public EnvWrapper {
  public:
    explicit SizedDirEnv(Env* target) : EnvWrapper(target) {}

    // Zero adds no entry, so the listing stays the real one.
    uint64_t extraFileBytes = 0;

    Status ListDir(const FilePath& dir, std::vector<DirEntry>* entries) override {
        const Status status = EnvWrapper::ListDir(dir, entries);
        // A failed listing is passed on untouched. The extra entry exists only in the listing,
        // with no file behind it on disk.
        if (status.ok() && extraFileBytes != 0) {
            DirEntry big;
            big.name = "big20260101.log";
            big.size = extraFileBytes;
            entries->push_back(big);
        }
        return status;
    }
};

class DiskWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_Clock.SetLocalNow(2026, 3, 14, 10, 20, 30, 400);
        m_Space.SetFreeBytes(100 * kGiB);
        App().TEST_Reset(&m_Env, nullptr);
    }
    // Runs before the fixture's members are destroyed, so App() is handed null while m_Env still
    // exists.
    void TearDown() override { App().TEST_Reset(nullptr, nullptr); }

    int Init(bool diskWatch, int keepDays = 7) {
        return PellixInit(m_Dir.path().c_str(), 3600, 0, false, false, keepDays, 100, diskWatch);
    }
    // The window after each of `passes` maintenance passes.
    std::vector<int> Windows(int passes) {
        // Each window is read right after its pass, so the vector shows every step and not just
        // the end state.
        std::vector<int> windows;
        for (int i = 0; i < passes; ++i) {
            (void)App().Run();
            windows.push_back(App().CurKeepDays());
        }
        return windows;
    }

    // The order of these members matters: each wrapper takes the address of the one declared
    // before it, and destruction in reverse order removes the wrapper before its target.
    ManualClockEnv m_Clock;
    FreeSpaceEnv m_Space{&m_Clock};
    SizedDirEnv m_Env{&m_Space};
    TempDir m_Dir;
};

TEST_F(DiskWatchTest, WindowGoesDownWhileShortAndBackWhenSpaceReturns) {
    ASSERT_EQ(Init(true), 1);
    m_Space.SetFreeBytes(100 * kMiB);
    EXPECT_EQ(Windows(3), (std::vector<int>{6, 5, 4}));
    m_Space.SetFreeBytes(10 * kGiB);
    EXPECT_EQ(Windows(1), std::vector<int>{7});
}

TEST_F(DiskWatchTest, ThresholdsThroughThePass) {
    struct Case {
        const char* name;
        uint64_t freeBytes;
        bool freeFails;
        uint64_t dirBytes;
        int window;
    };
    // The listed size comes on top of whatever m_Dir really holds, so the last case stays a full
    // MiB below the limit, not a byte.
    const std::vector<Case> cases = {
        {"free space exactly 512 MiB", 512 * kMiB, false, 0, 6},
        {"free space 513 MiB, small directory", 513 * kMiB, false, 0, 7},
        {"free-space query fails", 100 * kGiB, true, 0, 6},
        {"top-level files of exactly 3 GiB", 100 * kGiB, false, 3 * kGiB, 6},
        {"top-level files just under 3 GiB", 100 * kGiB, false, 3 * kGiB - kMiB, 7},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Init(true), 1) << c.name;
        if (c.freeFails) {
            m_Space.SetFreeBytesFails();
        } else {
            // The case after the failed query expects its own cause to count, and the last one
            // expects 7, so setting a size must also end the failure.
            m_Space.SetFreeBytes(c.freeBytes);
        }
        m_Env.extraFileBytes = c.dirBytes;
        EXPECT_EQ(Windows(1), std::vector<int>{c.window}) << c.name;
        // Ends the run so that the next Init starts from 7 again; otherwise a short case would
        // leave its 6 to the next one.
        PellixFini();
    }
}

TEST_F(DiskWatchTest, DiskWatchOffNeverChangesTheWindow) {
    ASSERT_EQ(Init(false), 1);
    m_Space.SetFreeBytes(0);
    EXPECT_EQ(Windows(3), (std::vector<int>{7, 7, 7}));
}

TEST_F(DiskWatchTest, WindowStopsAtZero) {
    ASSERT_EQ(Init(true, 2), 1);
    m_Space.SetFreeBytes(0);
    // Starting from 2, the window reaches 0 on the second pass and stays there.
    EXPECT_EQ(Windows(4), (std::vector<int>{1, 0, 0, 0}));
}

TEST_F(DiskWatchTest, APassWithNoStoragesStillAdjusts) {
    // A failed start-up keeps the configuration but registers no storage.
    ScriptedCryptoProvider provider;
    provider.failAcquire = true;
    App().TEST_Reset(&m_Env, &provider);
    ASSERT_EQ(Init(true), 0);
    ASSERT_EQ(App().TEST_StorageCount(), 0u);
    m_Space.SetFreeBytes(0);
    EXPECT_EQ(Windows(2), (std::vector<int>{6, 5}));
    // The provider is a local of this test and is gone before TearDown runs, so App() has to let
    // go of it here.
    App().TEST_Reset(&m_Env, nullptr);
}

TEST_F(DiskWatchTest, FlushedStoragesTakeTheWindow) {
    ASSERT_EQ(Init(true), 1);
    CPellix handle;
    handle.storage("s", "t");
    m_Space.SetFreeBytes(0);
    // Written before the first pass, which flushes it with the window at 6. The second pass lowers
    // the window to 5 but finds nothing to flush.
    handle(CPellix::LvlInfo).Write("line");
    (void)Windows(2);
    CLogStorage* const storage = App().FindStorage("s");
    ASSERT_NE(storage, nullptr);
    // Only the first pass had lines to write, so the storage keeps that pass's window.
    EXPECT_EQ(storage->TEST_RetainDays(), 6);
}

}  // namespace
}  // namespace Pellix
