// A maintenance pass over thousands of storages, and PellixFini's last flushes: each folder is
// listed once, however many storages lie in it, and every storage's cleanup deletes its own old
// files and no others, as when each storage listed the folder for itself.
#include <string>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

using ManyStoragesTest = LibraryTest;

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

}  // namespace
}  // namespace Pellix
