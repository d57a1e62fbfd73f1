// Windows names ignore letter case: two spellings of one name are one file.
#include <string>
#include <vector>

#include "win32/Win32TempDir.h"

namespace Pellix {
namespace {

class CaseInsensitiveNames : public Win32TempDir {};

TEST_F(CaseInsensitiveNames, EnvSaysSo) {
    EXPECT_TRUE(env()->NamesIgnoreCase());
    EXPECT_EQ(env()->PathSeparator(), '\\');
}

TEST_F(CaseInsensitiveNames, OtherSpellingOpensTheSameLineFile) {
    WriteAll(Path("Orders20240226.log"), "a\r\n");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env()->OpenLineFile(Path("ORDERS20240226.LOG"), &file).ok());
    ASSERT_TRUE(file->Append("b\r\n", 3).ok());
    ASSERT_TRUE(file->Close().ok());

    EXPECT_EQ(ReadAll(Path("orders20240226.log")), "a\r\nb\r\n");
    std::vector<DirEntry> entries;
    ASSERT_TRUE(env()->ListDir(m_sDir, &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Orders20240226.log") << "the listing keeps the stored spelling";
}

TEST_F(CaseInsensitiveNames, RenameOntoAnotherSpellingOfAnExistingFileFails) {
    WriteAll(Path("orders20240226134501.log"), "rolled");
    WriteAll(Path("orders20240226.log"), "current");
    Status status = env()->RenameFile(Path("orders20240226.log"), Path("ORDERS20240226134501.LOG"));
    EXPECT_EQ(status.code(), StatusCode::kExists) << status.ToString();
    EXPECT_EQ(ReadAll(Path("orders20240226.log")), "current");
    EXPECT_EQ(ReadAll(Path("orders20240226134501.log")), "rolled");
}

}  // namespace
}  // namespace Pellix
