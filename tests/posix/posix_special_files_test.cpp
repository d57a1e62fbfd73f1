// FIFOs and sockets at the names of the library's files: a day file, a rolled-over name, a
// content file and its temporary name. Nothing waits on them: the storage, its flush and the
// library's end return at once, the lines wait as under any failed open, every other storage
// goes on, and pellix-cat reports the entry and reads on. Each case runs in a child process
// that is killed if it does not end in time, so a hang fails the case.
#include <cstdio>
#include <string>
#include <vector>

#include "cat_fixture.h"
#include "planted_entries.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

constexpr int kSeconds = 20;

class SpecialFilesTest : public StorageTest {};

// The lines of both storages reach their files once the entry in the way is gone.
TEST_F(SpecialFilesTest, AtTheDayFileTheLinesWaitAndOtherStoragesGoOn) {
    const struct {
        const char* name;
        void (*plant)(const std::string&);
    } cases[] = {{"FIFO", Fifo}, {"socket", Socket}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        c.plant(Path("orders20240226.log"));
        const ChildEnd end = RunsWithin(kSeconds, [&] {
            auto orders = Make("orders");  // reads the day file back
            auto items = Make("items");
            AppendAll(*orders, Lines("order", 1, 3));
            AppendAll(*items, Lines("item", 1, 2));
            const bool waited = !orders->Flush(7) && orders->TEST_PendingLines() == 3;
            const bool othersWent = items->Flush(7);
            ::unlink(Path("orders20240226.log").c_str());
            return waited && othersWent && orders->Flush(7);
        });
        EXPECT_EQ(end, ChildEnd::kPassed) << ChildEndName(end);
        EXPECT_EQ(Read("orders20240226.log"), Joined(Lines("order", 1, 3)));
        EXPECT_EQ(Read("items20240226.log"), Joined(Lines("item", 1, 2)));
    }
}

TEST_F(SpecialFilesTest, AtTheRolledOverNameTheFileRollsOverLater) {
    // The roll-over of 13:45:01 finds its name taken: the lines stay in the current file.
    Fifo(Path("orders20240226134501.log"));
    const ChildEnd end = RunsWithin(kSeconds, [&] {
        auto orders = Make("orders", 7, /*maxFileSizeMB=*/0);  // reads the rolled-over file
        AppendAll(*orders, Lines("order", 1, 3));
        return orders->Flush(7) && orders->NextSeqNo(false) == 0;
    });
    EXPECT_EQ(end, ChildEnd::kPassed) << ChildEndName(end);
    EXPECT_EQ(Read("orders20240226.log"), Joined(Lines("order", 1, 3)));
}

TEST_F(SpecialFilesTest, AtAContentFileOrItsTemporaryName) {
    // A FIFO under the record's own name gives way to the content file, like an older file of
    // that index; one under the temporary name keeps the record waiting until it is gone.
    ASSERT_TRUE(env.CreateDir(Path("orders20240226")).ok());
    Fifo(Path("orders20240226/20240226_1.log"));
    Fifo(Path("orders20240226/20240226_2.log.tmp"));
    const ChildEnd end = RunsWithin(kSeconds, [&] {
        auto orders = Make("orders");
        orders->AppendContent(1, CString("first"), true);
        const bool firstWritten = orders->TEST_PendingContents() == 0;
        orders->AppendContent(2, CString("second"), true);
        const bool secondWaits = orders->TEST_PendingContents() == 1;
        ::unlink(Path("orders20240226/20240226_2.log.tmp").c_str());
        orders->AppendContent(3, CString("third"), true);
        return firstWritten && secondWaits && orders->TEST_PendingContents() == 0;
    });
    EXPECT_EQ(end, ChildEnd::kPassed) << ChildEndName(end);
    EXPECT_EQ(Tree(Path("orders20240226")), (std::map<std::string, std::string>{
                                                {"20240226_1.log", "first"},
                                                {"20240226_2.log", "second"},
                                                {"20240226_3.log", "third"},
                                            }));
}

using SpecialFilesLibraryTest = LibraryTest;

TEST_F(SpecialFilesLibraryTest, NeitherBindingNorPassesNorFiniWait) {
    Fifo(DayFile("orders"));
    const ChildEnd end = RunsWithin(kSeconds, [&] {
        if (Init() != 1) return false;
        CPellix orders;
        CPellix items;
        orders.storage("orders", "o");
        items.storage("items", "i");
        orders(CPellix::LvlInfo).Write("order");
        items(CPellix::LvlInfo).Write("item");
        (void)App().Run();
        PellixFini();
        return true;
    });
    EXPECT_EQ(end, ChildEnd::kPassed) << ChildEndName(end);
    EXPECT_EQ(LinesOf(DayFile("items")),
              std::vector<std::string>{"i         10:20:30.400  info      item"});
}

class SpecialFilesCatTest : public Cat::CatTest {
  protected:
    // Runs pellix-cat over `args` in a child: passes when it ends with a read error, having
    // reported `entry` as no regular file, and printed `printed`.
    ChildEnd CatReports(const std::vector<std::string>& args, const std::string& entry,
                        const std::vector<std::string>& printed, bool follow = false) {
        return RunsWithin(kSeconds, [&] {
            Cat::SessionContext context;
            context.env = &m_Env;
            context.decrypter = &m_Decrypter;
            context.output = &m_Out;
            Cat::CatSession session(Cat::OptionsOf(args), context);
            int status = Cat::kExitReadError;
            if (follow) {
                if (session.Start() != Cat::kExitOk) return false;
                session.Poll();
            } else {
                status = session.Run();
            }
            bool reported = false;
            for (const std::string& error : m_Out.errors) {
                std::fprintf(stderr, "pellix-cat: %s\n", error.c_str());
                reported |= error.find(entry) != std::string::npos &&
                            error.find("not a regular file") != std::string::npos;
            }
            return status == Cat::kExitReadError && reported && Printed() == printed;
        });
    }
};

TEST_F(SpecialFilesCatTest, AFifoIsReportedAndTheRestIsRead) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("orders", "t");
    handle(CPellix::LvlInfo).Content("payload", "with content");
    handle(CPellix::LvlInfo).Write("plain");
    PellixFini();
    const std::string record = "t               1 10:20:30.400  info      with content";
    const std::string plain = "t               2 10:20:30.400  info      plain";
    const std::string day = DayFile("orders");
    const std::string content = m_Dir.Join("orders20260314/20260314_1.log");
    const std::string rolled = m_Dir.Join("orders20260314090000.log");
    const std::string dir = m_Dir.path();
    const std::vector<std::string> storage = {"--storage", "orders", "--date", kToday, dir};

    // A FIFO as a rolled-over file of the day: the current file is read all the same.
    Fifo(rolled);
    EXPECT_EQ(CatReports(storage, rolled, {record, plain}), ChildEnd::kPassed);
    EXPECT_EQ(CatReports({rolled}, rolled, {}), ChildEnd::kPassed);
    ::unlink(rolled.c_str());

    // A FIFO as a record's content file, with --content and named on the command line.
    ::unlink(content.c_str());
    Fifo(content);
    std::vector<std::string> withContent = {"--content"};
    withContent.insert(withContent.end(), storage.begin(), storage.end());
    EXPECT_EQ(CatReports(withContent, content, {record, plain}), ChildEnd::kPassed);
    EXPECT_EQ(CatReports({content}, content, {}), ChildEnd::kPassed);

    // A FIFO as the day's current file, read once and followed.
    ::unlink(day.c_str());
    Fifo(day);
    EXPECT_EQ(CatReports(storage, day, {}), ChildEnd::kPassed);
    EXPECT_EQ(CatReports({"--follow", "--storage", "orders", dir}, day, {}, /*follow=*/true),
              ChildEnd::kPassed);
    EXPECT_EQ(CatReports({"--follow", day}, day, {}, /*follow=*/true), ChildEnd::kPassed);
}

}  // namespace
}  // namespace Pellix
