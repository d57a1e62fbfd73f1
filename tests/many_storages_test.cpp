// A maintenance pass over thousands of storages, and PellixFini's last flushes: each folder is
// listed once, however many storages lie in it, and every storage's cleanup deletes its own old
// files and no others, as when each storage listed the folder for itself. Binding thousands of
// storages after a restart lists the folder once for many of them, and each recovers its own
// number, as when it listed the folder itself.
#include <cstdio>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

// A numbered line of today as an earlier run wrote it.
std::string EarlierLine(int number) {
    char line[96];
    std::snprintf(line, sizeof line, "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n", "t", number, 9,
                  0, 0, 0, "info", "earlier");
    return line;
}

class ManyStoragesTest : public LibraryTest {
  protected:
    // Today's files of storage `name` as an earlier run left them: the highest number,
    // `highest`, lies in the newest rolled-over file, which only a listing finds.
    void WriteEarlierRun(const std::string& name, int highest) {
        const std::string stem = m_Dir.Join(name + kToday);
        WriteFile(stem + ".log", EarlierLine(3));
        WriteFile(stem + "080000.log", EarlierLine(highest));
        WriteFile(stem + "070000.log", EarlierLine(1));
    }
    // The number of the last record in storage `name`'s day file.
    int NumberAfterRestart(const std::string& name) {
        const std::vector<std::string> lines = LinesOf(m_Dir.Join(name + kToday + ".log"));
        return lines.empty() ? -1 : std::atoi(lines.back().substr(10, 7).c_str());
    }
};

constexpr int kStorages = 2000;

TEST_F(ManyStoragesTest, APassListsEachFolderOnceWhateverTheNumberOfStorages) {
    // Names that are beginnings of one another and end in digits (node1, node12, node123)
    // share the first part of their file names; a third of them lie in two subfolders.
    const std::string folders[] = {"", "eu", "us"};
    for (const char* folder : {"eu", "us"}) {
        ASSERT_TRUE(m_Env.CreateDir(m_Dir.Join(folder)).ok());
    }
    ASSERT_EQ(Init(0, false, true, /*keepDays=*/7, /*diskWatch=*/true), 1);
    m_Space.SetFreeBytes(uint64_t{1} << 40);
    const auto nameOf = [&](int i) {
        const std::string& folder = folders[i % 3];
        return (folder.empty() ? "" : folder + "/") + "node" + std::to_string(i);
    };
    const auto pathOf = [&](int i, const std::string& stamp) {
        const std::string& folder = folders[i % 3];
        return (folder.empty() ? m_Dir.path() : m_Dir.Join(folder)) + Sep() + "node" +
               std::to_string(i) + stamp + ".log";
    };
    std::vector<CPellix> handles(kStorages);
    for (int i = 0; i < kStorages; ++i) {
        handles[static_cast<size_t>(i)].storage(nameOf(i).c_str(), "t");
        handles[static_cast<size_t>(i)](CPellix::LvlInfo).Write("line of %d", i);
    }
    // Each storage's file of a day long before the window, created that day.
    const int64_t longAgo = 1772323200;  // 2026-03-01 00:00:00
    for (int i = 0; i < kStorages; ++i) {
        WriteFile(pathOf(i, "20260301"), "old\r\n");
        m_Times.SetCreationTime(pathOf(i, "20260301"), longAgo);
    }

    const int listingsBefore = m_Env.CallCount(FaultEnv::Op::ListDir);
    (void)App().Run();
    EXPECT_EQ(m_Env.CallCount(FaultEnv::Op::ListDir) - listingsBefore, 3)
        << "one listing for each folder, shared by the disk watch and every storage in it";

    for (int i = 0; i < kStorages; ++i) {
        SCOPED_TRACE(nameOf(i));
        EXPECT_FALSE(Exists(pathOf(i, "20260301"))) << "its own old file goes";
        const std::vector<std::string> lines = LinesOf(pathOf(i, kToday));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("line of " + std::to_string(i)), std::string::npos);
    }

    for (int i = 0; i < kStorages; ++i) {
        handles[static_cast<size_t>(i)](CPellix::LvlInfo).Write("last of %d", i);
    }
    const int listingsBeforeFini = m_Env.CallCount(FaultEnv::Op::ListDir);
    PellixFini();
    EXPECT_EQ(m_Env.CallCount(FaultEnv::Op::ListDir) - listingsBeforeFini, 3)
        << "the last flushes share one listing for each folder too";
    for (int i = 0; i < kStorages; i += 97) {
        EXPECT_EQ(LinesOf(pathOf(i, kToday)).size(), 2u) << nameOf(i);
    }
}

TEST_F(ManyStoragesTest, BindingAfterARestartSharesTheFolderListingAndRecoversEachNumber) {
    // Names that are beginnings of one another share the first part of their file names.
    const auto nameOf = [](int i) { return "node" + std::to_string(i); };
    for (int i = 0; i < kStorages; ++i) WriteEarlierRun(nameOf(i), 100 + i);
    ASSERT_EQ(Init(0, false, /*serial=*/true), 1);

    const int listingsBefore = m_Env.CallCount(FaultEnv::Op::ListDir);
    std::vector<CPellix> handles(kStorages);
    for (int i = 0; i < kStorages; ++i) {
        handles[static_cast<size_t>(i)].storage(nameOf(i).c_str(), "t");
    }
    // Each binding looks for its own content folder of today (there is none); the log folder
    // is listed once for many bindings, not twice for each.
    const int listings = m_Env.CallCount(FaultEnv::Op::ListDir) - listingsBefore;
    EXPECT_LE(listings, kStorages + kStorages / 20) << "the log folder is shared by bindings";

    for (CPellix& handle : handles) handle(CPellix::LvlInfo).Write("after the restart");
    PellixFini();
    for (int i = 0; i < kStorages; ++i) {
        EXPECT_EQ(NumberAfterRestart(nameOf(i)), 101 + i) << nameOf(i);
    }
}

TEST_F(ManyStoragesTest, FilesWrittenSinceTheSharedListingAreFoundAllTheSame) {
    // Before the listing: a day file of "rolled". After it, as by a process that ended a
    // moment later: that file rolled over and a new day file begun, and "late"'s rolled-over
    // file of the day, with no day file.
    const std::string rolledStem = m_Dir.Join(std::string("rolled") + kToday);
    WriteFile(rolledStem + ".log", EarlierLine(3));
    ASSERT_EQ(Init(0, false, /*serial=*/true), 1);
    ASSERT_TRUE(
        m_Env.RenameFile(FilePath(rolledStem + ".log"), FilePath(rolledStem + "090000.log")).ok());
    WriteFile(rolledStem + "090000.log", EarlierLine(3) + EarlierLine(70));
    WriteFile(rolledStem + ".log", EarlierLine(2) + EarlierLine(5));
    WriteFile(m_Dir.Join(std::string("late") + kToday + "080000.log"), EarlierLine(50));

    for (const char* name : {"rolled", "late"}) {
        CPellix handle;
        handle.storage(name, "t");
        handle(CPellix::LvlInfo).Write("after the restart");
    }
    PellixFini();
    EXPECT_EQ(NumberAfterRestart("rolled"), 71);
    EXPECT_EQ(NumberAfterRestart("late"), 51);
}

}  // namespace
}  // namespace Pellix
