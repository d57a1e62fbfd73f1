// FIFOs and links to a folder where the library's files go, under Wine: planted from the Linux
// side by plant_entries.sh, which names the tree in PELLIX_PLANTED_DIR. A FIFO is no disk file
// to Wine (GetFileType), and a Unix link to a folder is a reparse point to its listing and to
// GetFileAttributes; Wine shows a link to a file as that file, and has neither junctions nor
// Win32 symbolic links, so those are left to Windows itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/ManualClockEnv.h"
#include "storage/CLogStorage.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

class PlantedEntriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* planted = std::getenv("PELLIX_PLANTED_DIR");
        if (planted == nullptr) GTEST_SKIP() << "run through plant_entries.sh";
        m_sRoot = planted;
        env.SetLocalNow(2024, 2, 26, 13, 45, 1);
        context.env = &env;
        context.encrypt = &encrypt;
    }

    std::string Case(const std::string& name) const { return m_sRoot + "\\" + name; }
    std::unique_ptr<CLogStorage> Make(const std::string& dir, const char* name, int keepDays = 7,
                                      uint64_t maxFileSizeMB = 100) {
        return std::make_unique<CLogStorage>(context, dir.c_str(), name, keepDays, maxFileSizeMB);
    }
    // The folder the links point at holds what it held.
    bool ElsewhereUntouched() const {
        return ListNames(Case("elsewhere\\folder")) == std::vector<std::string>{"inside"} &&
               ReadFile(Case("elsewhere\\folder\\inside")) == "keep";
    }

    ManualClockEnv env;
    std::atomic<bool> encrypt{false};
    StorageContext context;

  private:
    std::string m_sRoot;
};

TEST_F(PlantedEntriesTest, EnvRefusesAFifoAndALinkedFolderAfterTheRoot) {
    const std::string dir = Case("env");
    const auto beneath = [&](const std::string& name) {
        return FilePath::Beneath(dir + "\\" + name, dir.size());
    };
    std::unique_ptr<WritableFile> writable;
    std::unique_ptr<ReadableFile> readable;
    EXPECT_EQ(env.OpenLineFile(beneath("fifo"), &writable).code(), StatusCode::kNotAFile);
    EXPECT_EQ(env.CreateOrTruncate(beneath("fifo"), &writable).code(), StatusCode::kNotAFile);
    EXPECT_EQ(env.OpenReadable(beneath("fifo"), &readable).code(), StatusCode::kNotAFile);
    EXPECT_EQ(env.OpenReadable(FilePath(dir + "\\fifo"), &readable).code(), StatusCode::kNotAFile)
        << "trusted whole, and still no disk file";

    std::vector<DirEntry> entries;
    EXPECT_EQ(env.ListDir(beneath("todir"), &entries).code(), StatusCode::kIsLink);
    EXPECT_EQ(env.OpenLineFile(beneath("todir\\new.log"), &writable).code(), StatusCode::kIsLink);
    EXPECT_EQ(env.RemoveFile(beneath("todir\\inside")).code(), StatusCode::kIsLink);
    EXPECT_EQ(env.CreateDir(beneath("todir\\sub")).code(), StatusCode::kIsLink);
    EXPECT_TRUE(ElsewhereUntouched());

    ASSERT_TRUE(env.ListDir(FilePath(dir), &entries).ok());
    bool linkListed = false;
    for (const DirEntry& entry : entries) {
        if (entry.name == "todir") linkListed = entry.isLink && entry.isDirectory;
    }
    EXPECT_TRUE(linkListed);
}

TEST_F(PlantedEntriesTest, AFifoAtTheDayFileKeepsTheLinesWaitingAndNoOtherStorage) {
    const std::string dir = Case("fifo-day");
    auto orders = Make(dir, "orders");
    auto items = Make(dir, "items");
    orders->QueueUndrawn("order\r\n");
    items->QueueUndrawn("item\r\n");
    EXPECT_FALSE(orders->Flush(7));
    EXPECT_EQ(orders->TEST_PendingLines(), 1u);
    EXPECT_TRUE(items->Flush(7));
    EXPECT_EQ(ReadFile(dir + "\\items20240226.log"), "item\r\n");
}

TEST_F(PlantedEntriesTest, AFifoAtTheRolledOverNameLeavesTheLinesInTheDayFile) {
    const std::string dir = Case("fifo-rolled");
    auto orders = Make(dir, "orders", 7, /*maxFileSizeMB=*/0);
    EXPECT_EQ(orders->NextSeqNo(false), 0);
    orders->QueueUndrawn("order\r\n");
    EXPECT_TRUE(orders->Flush(7));
    EXPECT_EQ(ReadFile(dir + "\\orders20240226.log"), "order\r\n");
}

TEST_F(PlantedEntriesTest, AFifoAtAContentFilesTemporaryNameKeepsTheRecordWaiting) {
    auto orders = Make(Case("fifo-content"), "orders");
    orders->AppendContent(1, CString("payload"), true);
    EXPECT_EQ(orders->TEST_PendingContents(), 1u);
}

TEST_F(PlantedEntriesTest, ALinkedContentFolderOrSubfolderReceivesNothing) {
    auto content = Make(Case("link-content"), "orders");
    content->AppendContent(1, CString("payload"), true);
    EXPECT_EQ(content->TEST_PendingContents(), 1u);
    content->QueueUndrawn("line\r\n");
    EXPECT_TRUE(content->Flush(7)) << "the lines have no business in the content folder";

    auto subfolder = Make(Case("link-subfolder"), "eu/orders");
    subfolder->QueueUndrawn("line\r\n");
    EXPECT_FALSE(subfolder->Flush(7));
    subfolder->AppendContent(1, CString("payload"), true);
    EXPECT_EQ(subfolder->TEST_PendingContents(), 1u);
    EXPECT_TRUE(ElsewhereUntouched());
}

TEST_F(PlantedEntriesTest, ALinkAtAnExpiredContentFolderIsNotEmptied) {
    const std::string dir = Case("link-expired");
    auto orders = Make(dir, "orders", /*keepDays=*/2);
    orders->AppendContent(1, CString("payload"), true);
    EXPECT_EQ(ReadFile(dir + "\\orders20240226\\20240226_1.log"), "payload");
    EXPECT_TRUE(ElsewhereUntouched());
}

}  // namespace
}  // namespace Pellix
