// Symbolic links and entries that cannot be examined in a POSIX folder: a listing goes on past
// them, so cleanup, recovery, content expiry and pellix-cat keep working for every storage,
// and no removal ever goes through a link.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "reader/CatSession.h"
#include "storage_fixture.h"
#include "support/CatTestSupport.h"

namespace Pellix {
namespace {

void Link(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

std::map<std::string, DirEntry> Listed(Env& env, const std::string& dir) {
    std::vector<DirEntry> entries;
    EXPECT_TRUE(env.ListDir(dir, &entries).ok()) << dir;
    std::map<std::string, DirEntry> byName;
    for (const DirEntry& entry : entries) byName[entry.name] = entry;
    return byName;
}

class PosixLinksTest : public StorageTest {};

TEST_F(PosixLinksTest, ListingDescribesLinksAndGoesOnPastLoops) {
    Write("file", "12345");
    ASSERT_TRUE(env.CreateDir(Path("sub")).ok());
    Link("loop", Path("loop"));
    Link("missing", Path("dangling"));
    Link("file", Path("tofile"));
    Link("sub", Path("todir"));
    const std::map<std::string, DirEntry> listed = Listed(*Env::Default(), logDir);
    ASSERT_EQ(listed.size(), 6u);
    const struct {
        const char* name;
        bool isLink;
        bool isDirectory;
        uint64_t size;
    } expected[] = {
        {"file", false, false, 5}, {"sub", false, true, 0},  {"tofile", true, false, 5},
        {"todir", true, true, 0},  {"loop", true, false, 4}, {"dangling", true, false, 7},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(listed.count(e.name), 1u);
        const DirEntry& entry = listed.at(e.name);
        EXPECT_EQ(entry.isLink, e.isLink);
        EXPECT_EQ(entry.isDirectory, e.isDirectory);
        EXPECT_EQ(entry.size, e.size) << "a link that leads nowhere is described by itself";
    }
}

TEST_F(PosixLinksTest, EntriesWithoutPermissionAreLeftOut) {
    // Without search permission on a folder its entries cannot be examined: the listing is
    // empty rather than failed. Root may search anything, so an unprivileged child lists.
    ASSERT_TRUE(env.CreateDir(Path("locked")).ok());
    Write("locked/a", "x");
    ASSERT_EQ(::chmod(Path("locked").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(logDir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Path("locked").c_str(), 0644), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        std::vector<DirEntry> entries;
        const Status status = Env::Default()->ListDir(Path("locked"), &entries);
        ::_exit(status.ok() && entries.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(::chmod(Path("locked").c_str(), 0755), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixLinksTest, StoragesWorkBesideALinkLoop) {
    Link("loop", Path("loop"));
    Link("orders20240101.log", Path("orders20240101.log"));  // a loop named like an old file
    Write("orders20240201.log", "old");
    env.SetCreationTime(Path("orders20240201.log"), Seconds(2024, 2, 1, 0, 0, 0));
    Write("orders20240226120000.log", NumberedLine(80));
    ASSERT_TRUE(env.CreateDir(Path("orders20240201")).ok());
    Write("orders20240201/20240201_1.log", "expired payload");

    auto storage = Make("orders", 7);
    EXPECT_EQ(storage->NextSeqNo(true), 81) << "recovery found the rolled-over file";
    storage->Append(NumberedLine(81));
    storage->Flush(7);
    EXPECT_FALSE(Exists(Path("orders20240201.log"))) << "cleanup went on";
    EXPECT_FALSE(Exists(Path("orders20240201"))) << "content expiry went on";

    Cat::CollectingOutput out;
    Cat::SessionContext context;
    context.env = &env;
    context.output = &out;
    Cat::CatSession session(Cat::OptionsOf({"--storage", "orders", "--date", "20240226", logDir}),
                            context);
    EXPECT_EQ(session.Run(), 0);
    EXPECT_EQ(out.TakeLines(), (std::vector<std::string>{
                                   NumberedLine(80).substr(0, NumberedLine(80).size() - 2),
                                   NumberedLine(81).substr(0, NumberedLine(81).size() - 2),
                               }));
    EXPECT_TRUE(out.errors.empty());
}

TEST_F(PosixLinksTest, ExpiryNeverGoesThroughALink) {
    // A link named like an expired content folder, to a folder elsewhere, and a link inside
    // an expired folder to a file elsewhere: the folder's own files go, nothing of theirs.
    TempDir elsewhere;
    WriteFile(elsewhere.Join("precious"), "keep");
    ASSERT_TRUE(env.CreateDir(elsewhere.Join("folder")).ok());
    WriteFile(elsewhere.Join("folder/inside"), "keep too");
    Link(elsewhere.Join("folder"), Path("orders20240201"));
    ASSERT_TRUE(env.CreateDir(Path("orders20240202")).ok());
    Write("orders20240202/20240202_1.log", "expired");
    Link(elsewhere.Join("precious"), Path("orders20240202/link"));
    Link(elsewhere.Join("folder"), Path("orders20240202/folderlink"));

    auto storage = Make("orders", 2);
    storage->AppendContent(1, CString("p"), true);
    EXPECT_EQ(ReadFile(elsewhere.Join("precious")), "keep");
    EXPECT_EQ(ReadFile(elsewhere.Join("folder/inside")), "keep too");
    EXPECT_FALSE(Exists(Path("orders20240202/20240202_1.log")));
    EXPECT_FALSE(Exists(Path("orders20240202/link"))) << "a link is removed, not followed";
}

}  // namespace
}  // namespace Pellix
