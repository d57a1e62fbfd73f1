// The log folder removed while the library runs, and not made again by anybody else: the next
// flush makes it again with its parents, as PellixInit does, and writes the lines; a content
// record finds its folder again too. Windows keeps a folder from removal while a file in it is
// open, as a storage's pending store is for as long as the storage lives: there the storages
// of these tests keep their lines on the heap, and a library's storage keeps its folder.
#include <filesystem>
#include <string>
#include <vector>

#include "format/FileNames.h"
#include "library_fixture.h"
#include "platform/DirectoryPath.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

void RemoveTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(path), error);
    ASSERT_FALSE(error) << path;
    ASSERT_FALSE(Exists(path));
}

// Where a folder holding an open file cannot be removed.
bool FoldersStayWhileFilesAreOpen() { return Env::Default()->PathSeparator() == '\\'; }

class RemovedLogFolderTest : public StorageTest {
  protected:
    // A log folder two levels below the test's folder, so that its parents go with it.
    RemovedLogFolderTest() {
        parent = dir.Join("var");
        logDir = parent + env.PathSeparator() + "log" + env.PathSeparator() + "gateway";
        context.pendingStore = !FoldersStayWhileFilesAreOpen();
    }
    std::string parent;
};

TEST_F(RemovedLogFolderTest, TheNextFlushMakesTheFolderAgainAndWritesTheLines) {
    for (const bool removeParents : {false, true}) {
        SCOPED_TRACE(removeParents ? "with its parents" : "the log folder alone");
        RemoveTree(parent);
        CreateDirectoryPath(&env, logDir);
        auto storage = Make("orders", 7);
        AppendAll(*storage, Lines("before", 1, 3));
        ASSERT_TRUE(storage->Flush(7));

        RemoveTree(removeParents ? parent : logDir);
        AppendAll(*storage, Lines("after", 1, 3));
        storage->AppendContent(1, CString("payload"), /*writeNow=*/true);
        EXPECT_TRUE(storage->Flush(7)) << "every line written";
        EXPECT_EQ(Read("orders20240226.log"), Joined(Lines("after", 1, 3)));
        EXPECT_EQ(Read("orders20240226/20240226_1.log"), "payload");
        EXPECT_EQ(storage->TEST_PendingContents(), 0u);
    }
}

TEST_F(RemovedLogFolderTest, AStorageInASubfolderWaitsForItsSubfolder) {
    // A storage name's subfolder is the host's to make: the log folder comes back, the lines
    // wait until the subfolder does.
    CreateDirectoryPath(&env, logDir + env.PathSeparator() + "eu");
    auto storage = Make("eu/orders", 7);
    RemoveTree(parent);
    AppendAll(*storage, Lines("line", 1, 2));
    EXPECT_FALSE(storage->Flush(7));
    EXPECT_TRUE(Exists(logDir));
    ASSERT_TRUE(env.CreateDir(Path("eu")).ok());
    EXPECT_TRUE(storage->Flush(7));
    EXPECT_EQ(Read("eu" + std::string(1, env.PathSeparator()) + "orders20240226.log"),
              Joined(Lines("line", 1, 2)));
}

using RemovedLogFolderLibraryTest = LibraryTest;

TEST_F(RemovedLogFolderLibraryTest, LinesWrittenAfterTheRemovalReachTheFolderMadeAgain) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix log;
    log.storage("orders", "gw");
    log(CPellix::LvlInfo).Write("first");
    (void)App().Run();
    if (FoldersStayWhileFilesAreOpen()) {
        // What keeps the folder: the pending stores, open as long as their storages live.
        for (const std::string& name : ListNames(m_Dir.path())) {
            if (!ParsePendingStoreName(name, true, nullptr)) continue;
            std::error_code error;
            EXPECT_FALSE(std::filesystem::remove(std::filesystem::path(m_Dir.Join(name)), error))
                << name;
        }
    } else {
        RemoveTree(m_Dir.path());
    }
    log(CPellix::LvlInfo).Write("second");
    log(CPellix::LvlInfo).Write("third");
    PellixFini();
    std::vector<std::string> expected = {"gw              2 10:20:30.400  info      second",
                                         "gw              3 10:20:30.400  info      third"};
    if (FoldersStayWhileFilesAreOpen()) {
        expected.insert(expected.begin(), "gw              1 10:20:30.400  info      first");
    }
    EXPECT_EQ(LinesOf(DayFile("orders")), expected);
}

}  // namespace
}  // namespace Pellix
