// Content folders expire by the date in their names, once per day per storage (at its first
// flush or content write of the day, and again after a restart or when the window shrinks),
// whatever the numbers of the day's records.
#include <string>
#include <vector>

#include "storage_fixture.h"

namespace Pellix {
namespace {

class ContentExpiryTest : public StorageTest {
  protected:
    std::string In(const std::string& folder, const std::string& name) const {
        return folder + env.PathSeparator() + name;
    }
    void MakeFolder(const std::string& folder) {
        ASSERT_TRUE(env.CreateDir(Path(folder)).ok());
        Write(In(folder, "20240101_1.log"), "payload");
    }
    bool FolderExists(const std::string& folder) const { return Exists(Path(folder)); }
};

TEST_F(ContentExpiryTest, FoldersBeforeTheWindowGoWhicheverWriteComesFirst) {
    // keepDays 2 on 26 February: the folders of the 24th and every day before it expire.
    struct Case {
        const char* name;
        void (*trigger)(CLogStorage&);
    };
    const Case cases[] = {
        {"a content write numbered 1",
         [](CLogStorage& s) { s.AppendContent(1, CString("p"), true); }},
        {"a content write numbered 7",
         [](CLogStorage& s) { s.AppendContent(7, CString("p"), true); }},
        {"a flush of a line record",
         [](CLogStorage& s) {
             s.QueueUndrawn(NumberedLine(s.NextSeqNo(true)));
             s.Flush(2);
         }},
    };
    const struct {
        const char* folder;
        bool expires;
    } folders[] = {
        {"orders20240224", true},  {"orders20240223", true},   {"orders20231231", true},
        {"orders20240225", false}, {"orders20240226", false},  {"orders220240224", false},
        {"orders20240230", false},  // no valid date: not the storage's
        {"orders2024022", false},  {"Orders20240224x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        for (const auto& f : folders) MakeFolder(f.folder);
        Write("orders20240224.log", "a line file of that day");
        auto storage = Make("orders", 2);
        c.trigger(*storage);
        for (const auto& f : folders) EXPECT_EQ(FolderExists(f.folder), !f.expires) << f.folder;
        EXPECT_TRUE(Exists(Path("orders20240224.log")));
    }
}

TEST_F(ContentExpiryTest, OncePerDayAgainAfterARestartOrAShrinkingWindow) {
    auto storage = Make("orders", 3);
    storage->AppendContent(1, CString("p"), true);
    // A folder that turns up later the same day waits for the next day.
    MakeFolder("orders20240220");
    storage->AppendContent(2, CString("p"), true);
    storage->QueueUndrawn(NumberedLine(3));
    storage->Flush(3);
    EXPECT_TRUE(FolderExists("orders20240220"));

    // A smaller window (the disk watch) expires more at once.
    MakeFolder("orders20240224");
    storage->QueueUndrawn(NumberedLine(4));
    storage->Flush(2);
    EXPECT_FALSE(FolderExists("orders20240220"));
    EXPECT_FALSE(FolderExists("orders20240224"));

    // A restart expires at its first write.
    MakeFolder("orders20240221");
    storage = Make("orders", 2);
    storage->AppendContent(storage->NextSeqNo(true), CString("p"), true);
    EXPECT_FALSE(FolderExists("orders20240221"));

    // The next day.
    MakeFolder("orders20240222");
    clock.SetLocalNow(2024, 2, 27, 0, 0, 5);
    storage->AppendContent(storage->NextSeqNo(true), CString("p"), true);
    EXPECT_FALSE(FolderExists("orders20240222"));
    EXPECT_TRUE(FolderExists("orders20240226"));
}

TEST_F(ContentExpiryTest, TodaysFolderStaysWhateverTheWindow) {
    for (int keepDays : {0, -1}) {
        SCOPED_TRACE(keepDays);
        FreshLogDir();
        MakeFolder("orders20240226");
        MakeFolder("orders20240225");
        auto storage = Make("orders", keepDays);
        storage->AppendContent(5, CString("p"), true);
        EXPECT_TRUE(Exists(Path(In("orders20240226", "20240101_1.log"))));
        EXPECT_TRUE(Exists(Path(In("orders20240226", "20240226_5.log"))));
        EXPECT_FALSE(FolderExists("orders20240225"));
    }
}

TEST_F(ContentExpiryTest, NamesIgnoringCaseAndStoragesInSubfolders) {
    ASSERT_TRUE(env.CreateDir(Path("sub")).ok());
    MakeFolder(In("sub", "orders20240201"));
    MakeFolder("orders20240201");
    MakeFolder("ORDERS20240202");
    auto storage = Make("sub/orders", 2);
    storage->AppendContent(3, CString("p"), true);
    EXPECT_FALSE(FolderExists(In("sub", "orders20240201")));
    EXPECT_TRUE(FolderExists("orders20240201")) << "another storage's folder";
    auto root = Make("orders", 2);
    root->AppendContent(3, CString("p"), true);
    EXPECT_FALSE(FolderExists("orders20240201"));
    EXPECT_EQ(FolderExists("ORDERS20240202"), !env.NamesIgnoreCase());
}

TEST_F(ContentExpiryTest, AFailedListingIsTriedAgain) {
    MakeFolder("orders20240201");
    auto storage = Make("orders", 2);
    env.FailNth(FaultEnv::Op::ListDir, 1, StatusCode::kIOError);
    storage->AppendContent(1, CString("p"), true);
    env.ClearFaults();
    EXPECT_TRUE(FolderExists("orders20240201"));
    storage->AppendContent(2, CString("p"), true);
    EXPECT_FALSE(FolderExists("orders20240201"));
}

}  // namespace
}  // namespace Pellix
