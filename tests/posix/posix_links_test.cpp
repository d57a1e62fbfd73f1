// Symbolic links and entries that cannot be examined in a POSIX folder: a listing goes on past
// them, so cleanup, recovery, content expiry and pellix-cat keep working for every storage;
// nothing after the log folder is ever reached through a link, whether planted before or
// while the library works, and a link is removed itself, never what it points to.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "planted_entries.h"
#include "reader/CatSession.h"
#include "storage_fixture.h"
#include "support/CatTestSupport.h"

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace Pellix {
namespace {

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
    times.SetCreationTime(Path("orders20240201.log"), Seconds(2024, 2, 1, 0, 0, 0));
    Write("orders20240226120000.log", NumberedLine(80));
    ASSERT_TRUE(env.CreateDir(Path("orders20240201")).ok());
    Write("orders20240201/20240201_1.log", "expired payload");

    auto storage = Make("orders", 7);
    EXPECT_EQ(storage->NextSeqNo(true), 81) << "recovery found the rolled-over file";
    storage->QueueUndrawn(NumberedLine(81));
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

// What lies outside the log folder, for links to point at: a file holding a numbered record
// line, and a folder holding a file.
class LinkTargets {
  public:
    LinkTargets() {
        WriteFile(file(), NumberedLine(900));
        EXPECT_TRUE(Env::Default()->CreateDir(folder()).ok());
        WriteFile(m_Dir.Join("folder/inside"), "keep");
        m_Before = Tree(m_Dir.path());
    }
    std::string file() const { return m_Dir.Join("file"); }
    std::string folder() const { return m_Dir.Join("folder"); }
    std::string missing() const { return m_Dir.Join("missing"); }
    // Nothing there changed: written, emptied, removed or made.
    bool Untouched() const { return Tree(m_Dir.path()) == m_Before; }

  private:
    TempDir m_Dir;
    std::map<std::string, std::string> m_Before;
};

TEST_F(PosixLinksTest, EnvFollowsNoLinkAfterTheRoot) {
    LinkTargets targets;
    const std::string root = logDir;
    const auto beneath = [&](const std::string& name) {
        return FilePath::Beneath(Path(name), root.size());
    };
    std::unique_ptr<WritableFile> writable;
    std::unique_ptr<ReadableFile> readable;
    std::vector<DirEntry> entries;
    const struct {
        const char* name;
        std::function<Status()> op;
        StatusCode expected;
        const char* leftAsLink;  // the name that is still a link afterwards
    } cases[] = {
        {"append to a link", [&] { return env.OpenLineFile(beneath("tofile"), &writable); },
         StatusCode::kIsLink, "tofile"},
        {"create through a dangling link",
         [&] { return env.OpenLineFile(beneath("dangling"), &writable); }, StatusCode::kIsLink,
         "dangling"},
        {"empty a link", [&] { return env.CreateOrTruncate(beneath("tofile"), &writable); },
         StatusCode::kIsLink, "tofile"},
        {"read a link", [&] { return env.OpenReadable(beneath("tofile"), &readable); },
         StatusCode::kIsLink, "tofile"},
        {"create in a linked folder",
         [&] { return env.OpenLineFile(beneath("todir/new"), &writable); }, StatusCode::kIsLink,
         "todir"},
        {"read in a linked folder",
         [&] { return env.OpenReadable(beneath("todir/inside"), &readable); }, StatusCode::kIsLink,
         "todir"},
        {"list a linked folder", [&] { return env.ListDir(beneath("todir"), &entries); },
         StatusCode::kIsLink, "todir"},
        {"remove in a linked folder", [&] { return env.RemoveFile(beneath("todir/inside")); },
         StatusCode::kIsLink, "todir"},
        {"make a folder in a linked folder", [&] { return env.CreateDir(beneath("todir/sub")); },
         StatusCode::kIsLink, "todir"},
        {"make a folder at a link", [&] { return env.CreateDir(beneath("todir")); },
         StatusCode::kExists, "todir"},
        {"remove a linked folder", [&] { return env.RemoveDir(beneath("todir")); },
         StatusCode::kNotFound, "todir"},
        {"rename into a linked folder",
         [&] { return env.RenameFile(beneath("real"), beneath("todir/real")); },
         StatusCode::kIsLink, "todir"},
        {"remove a link", [&] { return env.RemoveFile(beneath("tofile")); }, StatusCode::kOk,
         nullptr},
        {"rename a link", [&] { return env.RenameFile(beneath("tofile"), beneath("moved")); },
         StatusCode::kOk, "moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Write("real", "real");
        Link(targets.file(), Path("tofile"));
        Link(targets.folder(), Path("todir"));
        Link(targets.missing(), Path("dangling"));
        EXPECT_EQ(c.op().code(), c.expected);
        writable.reset();
        readable.reset();
        EXPECT_TRUE(targets.Untouched());
        if (c.leftAsLink != nullptr) {
            EXPECT_EQ(Tree(logDir)[c.leftAsLink].rfind("-> ", 0), 0u);
        }
    }

    // The root is the host's: reached through links, as its text says.
    FreshLogDir();
    Link(targets.folder(), Path("todir"));
    ASSERT_TRUE(env.ListDir(FilePath(Path("todir")), &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "inside");
    EXPECT_TRUE(
        env.OpenReadable(FilePath::Beneath(Path("todir/inside"), Path("todir").size()), &readable)
            .ok());
}

TEST_F(PosixLinksTest, LinksWhereTheLibrarysFilesGoAreNeverFollowed) {
    LinkTargets targets;
    const std::string file = targets.file();
    const std::string folder = targets.folder();
    const std::string missing = targets.missing();
    const struct {
        const char* name;
        const char* storage;
        const char* link;           // where the link stands in the log folder
        const std::string* target;  // what it points to
        bool linesWait;             // the lines cannot be written while the link stands
        bool contentWaits;          // neither can the content record
    } cases[] = {
        {"the day file", "orders", "orders20240226.log", &file, true, false},
        {"a dangling day file", "orders", "orders20240226.log", &missing, true, false},
        {"today's content folder", "orders", "orders20240226", &folder, false, true},
        {"the storage's subfolder", "eu/orders", "eu", &folder, true, true},
        {"the rolled-over name", "orders", "orders20240226134501.log", &file, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Link(*c.target, Path(c.link));
        auto storage = Make(c.storage, 7, /*maxFileSizeMB=*/0);  // rolls over at every flush
        EXPECT_EQ(storage->NextSeqNo(true), 1) << "no number read through a link";
        AppendAll(*storage, Lines("line", 1, 3));
        EXPECT_EQ(storage->Flush(7), !c.linesWait);
        storage->AppendContent(1, CString("payload"), true);
        EXPECT_EQ(storage->TEST_PendingContents(), c.contentWaits ? 1u : 0u);
        EXPECT_TRUE(targets.Untouched());

        // Once the link is gone (and a subfolder made in its place), nothing waits any more.
        ASSERT_EQ(::unlink(Path(c.link).c_str()), 0);
        const bool subfolder = std::string(c.link) == "eu";
        if (subfolder) {
            ASSERT_TRUE(env.CreateDir(Path("eu")).ok());
        }
        EXPECT_TRUE(storage->Flush(7));
        storage->AppendContent(2, CString("more"), true);
        EXPECT_EQ(storage->TEST_PendingContents(), 0u);
        // In the day file, or in the file it was rolled over to.
        const std::string in = subfolder ? "eu/" : "";
        EXPECT_EQ(Read(in + "orders20240226134501.log") + Read(in + "orders20240226.log"),
                  Joined(Lines("line", 1, 3)))
            << "every line, once";
        EXPECT_TRUE(targets.Untouched());
    }
}

TEST_F(PosixLinksTest, CleanUpRemovesAnOldLinkItselfNeverItsTarget) {
    LinkTargets targets;
    Link(targets.file(), Path("orders20240201.log"));
    times.SetCreationTime("orders20240201.log", Seconds(2024, 2, 1, 0, 0, 0));
    auto storage = Make("orders", 7);
    storage->QueueUndrawn("line\r\n");
    ASSERT_TRUE(storage->Flush(7));
    EXPECT_FALSE(Exists(Path("orders20240201.log")));
    EXPECT_TRUE(targets.Untouched());
}

// renameat2(RENAME_EXCHANGE): swaps two names in one step, so the folder's name never lacks an
// entry (the storage would make a folder of its own there).
bool Exchange(const std::string& a, const std::string& b) {
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

TEST_F(PosixLinksTest, FoldersSwappedForLinksWhileItWritesAreNeverFollowed) {
    // A second thread swaps the storage's subfolder and today's content folder for links to a
    // folder elsewhere and back, again and again, while the storage writes lines and content:
    // whenever a walk meets the link it stops there, so the folder elsewhere never receives,
    // loses or changes a thing, and every line and record is written once the swapping ends.
    LinkTargets targets;
    ASSERT_TRUE(env.CreateDir(Path("eu")).ok());
    ASSERT_TRUE(env.CreateDir(Path("eu/orders20240226")).ok());
    Link(targets.folder(), Path("eu.link"));
    Link(targets.folder(), Path("eu/orders20240226.link"));
    if (!Exchange(Path("eu.link"), Path("eu")) || !Exchange(Path("eu.link"), Path("eu"))) {
        GTEST_SKIP() << "the file system cannot exchange two names";
    }
    auto storage = Make("eu/orders", 7);
    std::atomic<bool> writing{true};
    std::thread swapper([&] {
        for (int i = 0; writing.load() || i % 2 == 1; ++i) {
            // Odd turns put the links in place, even turns the folders back.
            const bool content = i % 4 < 2;
            if (content) {
                (void)Exchange(Path("eu/orders20240226.link"), Path("eu/orders20240226"));
            } else {
                (void)Exchange(Path("eu.link"), Path("eu"));
            }
            std::this_thread::yield();
        }
    });
    constexpr int kRounds = 600;
    int refused = 0;  // flushes that met a link
    for (int i = 1; i <= kRounds; ++i) {
        storage->QueueUndrawn(("line " + std::to_string(i) + "\r\n").c_str());
        // Content files are synced: fewer of them keep the test short.
        if (i % 4 == 1) {
            storage->AppendContent(i, CString(("payload " + std::to_string(i)).c_str()), true);
        }
        refused += storage->Flush(7) ? 0 : 1;
    }
    writing.store(false);
    swapper.join();
    std::printf("%d of %d flushes met a link\n", refused, kRounds);
    ASSERT_TRUE(Tree(logDir)["eu"] == "<folder>" &&
                Tree(logDir)["eu/orders20240226"] == "<folder>");
    EXPECT_TRUE(targets.Untouched());

    EXPECT_TRUE(storage->Flush(7));
    storage->AppendContent(kRounds + 1, CString("last"), true);
    EXPECT_EQ(storage->TEST_PendingContents(), 0u);
    std::vector<std::string> lines;
    for (int i = 1; i <= kRounds; ++i) lines.push_back("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(Read("eu/orders20240226.log"), Joined(lines));
    for (int i = 1; i <= kRounds; i += 4 * 25) {
        EXPECT_EQ(Read("eu/orders20240226/20240226_" + std::to_string(i) + ".log"),
                  "payload " + std::to_string(i));
    }
}

TEST_F(PosixLinksTest, PellixCatReadsNothingThroughALinkInTheFolder) {
    LinkTargets targets;
    Write("orders20240226.log", NumberedLine(5, "with content"));
    ASSERT_TRUE(env.CreateDir(Path("orders20240226")).ok());
    Link(targets.file(), Path("orders20240226/20240226_5.log"));
    Link(targets.file(), Path("orders20240226120000.log"));

    Cat::CollectingOutput out;
    Cat::SessionContext context;
    context.env = &env;
    context.output = &out;
    Cat::CatSession session(
        Cat::OptionsOf({"--content", "--storage", "orders", "--date", "20240226", logDir}),
        context);
    EXPECT_EQ(session.Run(), Cat::kExitReadError);
    const std::vector<std::string> printed = out.TakeLines();
    ASSERT_EQ(printed.size(), 1u) << "the record alone, no content, nothing of the target";
    EXPECT_EQ(printed[0] + "\r\n", NumberedLine(5, "with content"));
    ASSERT_EQ(out.errors.size(), 2u);
    for (const std::string& error : out.errors) {
        EXPECT_NE(error.find("a symbolic link"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace Pellix
