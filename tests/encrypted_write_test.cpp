// The encrypted branch of the record paths, end to end, and the exported conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

using EncryptedWriteTest = LibraryTest;

TEST_F(EncryptedWriteTest, EveryRecordIsOneLineThatDecryptsToItsNumberedLine) {
    ASSERT_EQ(Init(0, true, false), 1);
    CPellix handle;
    handle.storage("s", "gw");
    handle(CPellix::LvlInfo).Write("first %d", 1);
    handle.Write2(CPellix::LvlError, std::string("second, with\r\na line break"));
    PellixFini();

    EXPECT_FALSE(Exists(DayFile("s")));
    const auto lines = LinesOf(DayFile("s", kToday, true));
    const std::vector<std::string> expected = {
        "gw              1 10:20:30.400  info      first 1\r\n",
        "gw              2 10:20:30.400  error     second, with\r\na line break\r\n",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos)
            << lines[i];
        CString plain;
        ASSERT_EQ(CPellix::DecryptMessage(CString(lines[i]), plain), 1);
        EXPECT_EQ(plain.str(), expected[i]);
    }
}

TEST_F(EncryptedWriteTest, AFailingEncryptionStoresHashFailAndAnEmptyLine) {
    ASSERT_EQ(Init(0, true, false), 1);
    CPellix handle;
    handle.storage("s", "gw");
    m_Provider.failHash = true;
    handle(CPellix::LvlInfo).Write("lost");
    PellixFini();
    EXPECT_EQ(ReadFile(DayFile("s", kToday, true)), "Hash Fail!\r\n\r\n");
}

TEST_F(EncryptedWriteTest, AFailedEncryptionStillUsesUpItsNumber) {
    ASSERT_EQ(Init(0, true, false), 1);
    TestHandle handle;
    handle.storage("s", "gw");
    m_Provider.failHash = true;
    handle(CPellix::LvlInfo).Write("lost");
    m_Provider.failHash = false;
    handle(CPellix::LvlInfo).Write("kept");
    EXPECT_EQ(handle.GetSeqNo(false), 2);
    PellixFini();
    const auto lines = LinesOf(DayFile("s", kToday, true));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Hash Fail!");
    EXPECT_EQ(lines[1], "");
    CString plain;
    ASSERT_EQ(CPellix::DecryptMessage(CString(lines[2]), plain), 1);
    EXPECT_EQ(plain.str(), "gw              2 10:20:30.400  info      kept\r\n");
}

TEST_F(EncryptedWriteTest, ConversionsNeedASuccessfulInitAndOutliveFini) {
    CString out("unchanged");
    EXPECT_EQ(CPellix::EncryptMessage(CString("text"), out), 0);
    EXPECT_EQ(CPellix::DecryptMessage(CString("dGV4dA=="), out), 0);
    EXPECT_EQ(out, "unchanged");

    ASSERT_EQ(Init(), 1);
    PellixFini();
    CString cipher;
    ASSERT_EQ(CPellix::EncryptMessage(CString("text\r\n"), cipher), 1);
    CString plain;
    ASSERT_EQ(CPellix::DecryptMessage(cipher, plain), 1);
    EXPECT_EQ(plain, "text\r\n");
    EXPECT_EQ(CPellix::EncryptMessage(CString(""), out), 0);
    EXPECT_EQ(out, "unchanged");
}

TEST_F(EncryptedWriteTest, ConversionsAreZeroAfterAFailedAcquisition) {
    m_Provider.failAcquire = true;
    ASSERT_EQ(Init(), 0);
    CString out("unchanged");
    EXPECT_EQ(CPellix::EncryptMessage(CString("text"), out), 0);
    EXPECT_EQ(out, "unchanged");
}

TEST_F(EncryptedWriteTest, LinesOfAFailedInitAreHashFail) {
    // The switch is stored although the provider is not there: every line then fails.
    m_Provider.failAcquire = true;
    ASSERT_EQ(Init(0, true, false), 0);
    CPellix handle;
    handle.storage("s", "gw");
    handle(CPellix::LvlInfo).Write("lost");
    PellixFini();
    EXPECT_EQ(ReadFile(DayFile("s", kToday, true)), "Hash Fail!\r\n\r\n");
}

TEST_F(EncryptedWriteTest, PassPhraseSettingChangesTheCipherText) {
    ASSERT_EQ(Init(), 1);
    CString before;
    ASSERT_EQ(CPellix::EncryptMessage(CString("text"), before), 1);
    EXPECT_EQ(Pellix::SetPassPhrase("not a guid"), 0);
    EXPECT_EQ(Pellix::SetPassPhrase(nullptr), 0);
    CString same;
    ASSERT_EQ(CPellix::EncryptMessage(CString("text"), same), 1);
    EXPECT_EQ(same, before);

    ASSERT_EQ(Pellix::SetPassPhrase("00112233-4455-6677-8899-AABBCCDDEEFF"), 1);
    CString after;
    ASSERT_EQ(CPellix::EncryptMessage(CString("text"), after), 1);
    EXPECT_NE(after, before);
    CString plain;
    ASSERT_EQ(CPellix::DecryptMessage(after, plain), 1);
    EXPECT_EQ(plain, "text");
}

}  // namespace
}  // namespace Pellix
