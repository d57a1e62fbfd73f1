// Content records written through CPellix: the record line and its content file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

class ContentRecordTest : public LibraryTest {
  protected:
    std::string ContentFile(const std::string& name, int index, bool encrypted = false) const {
        return m_Dir.Join(name + kToday) + Sep() + kToday + "_" + std::to_string(index) +
               (encrypted ? ".log.enc" : ".log");
    }
};

TEST_F(ContentRecordTest, PlainContentFileIsNamedAfterTheRecordsNumber) {
    ASSERT_EQ(Init(0, false, false), 1);
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Write("plain record");
    handle(CPellix::LvlInfo).Content("payload <2>", "record %d", 2);
    handle(CPellix::LvlInfo).Content(CString("payload <3>"), CString("record 3"));
    // Content files are written at once, before any flush.
    EXPECT_EQ(ReadFile(ContentFile("s", 2)), "payload <2>");
    EXPECT_EQ(ReadFile(ContentFile("s", 3)), "payload <3>");
    EXPECT_FALSE(Exists(ContentFile("s", 1)));
    PellixFini();
    // Without numbering the lines show no number, yet the files carry the drawn ones.
    EXPECT_EQ(LinesOf(DayFile("s")), (std::vector<std::string>{
                                         "t         10:20:30.400  info      plain record",
                                         "t         10:20:30.400  info      record 2",
                                         "t         10:20:30.400  info      record 3",
                                     }));
}

TEST_F(ContentRecordTest, ContentResetsTheLevelAndARejectedLevelWritesNothing) {
    ASSERT_EQ(Init(CPellix::LvlError), 1);
    TestHandle handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Content("payload", "rejected");
    EXPECT_EQ(handle.GetSeqNo(false), 0);
    EXPECT_EQ(handle.GetLvlName(), "undef");
    handle(CPellix::LvlError).Content("payload", "accepted");
    EXPECT_EQ(handle.GetLvlName(), "undef");
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("s")).size(), 1u);
    EXPECT_TRUE(Exists(ContentFile("s", 1)));
    EXPECT_FALSE(Exists(ContentFile("s", 2)));
}

TEST_F(ContentRecordTest, EncryptedContentIsOneBase64LineThatDecryptsToThePayload) {
    ASSERT_EQ(Init(0, true, false), 1);
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Content("secret payload", "record");
    const std::string bytes = ReadFile(ContentFile("s", 1, true));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const std::string cipher = bytes.substr(0, bytes.size() - 2);
    EXPECT_EQ(cipher.find("\r\n"), std::string::npos);
    CString plain;
    ASSERT_EQ(CPellix::DecryptMessage(CString(cipher), plain), 1);
    EXPECT_EQ(plain, "secret payload");
}

TEST_F(ContentRecordTest, EncryptedEmptyContentIsTheFailureText) {
    ASSERT_EQ(Init(0, true, false), 1);
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo).Content("", "record");
    EXPECT_EQ(ReadFile(ContentFile("s", 1, true)), "Encrypt Fail!               \r\n");
}

TEST_F(ContentRecordTest, FailingEncryptionGivesBothFailureTexts) {
    ASSERT_EQ(Init(0, true, false), 1);
    CPellix handle;
    handle.storage("s", "t");
    m_Provider.failHash = true;
    handle(CPellix::LvlInfo).Content("payload", "record");
    PellixFini();
    EXPECT_EQ(ReadFile(ContentFile("s", 1, true)), "Encrypt Fail!               \r\n");
    EXPECT_EQ(ReadFile(DayFile("s", kToday, true)), "Hash Fail!\r\n\r\n");
}

TEST_F(ContentRecordTest, UnboundHandleWritesNoContent) {
    ASSERT_EQ(Init(), 1);
    const auto before = Names();
    CPellix handle;
    handle(CPellix::LvlInfo).Content("payload", "record");
    PellixFini();
    EXPECT_EQ(Names(), before);
}

TEST_F(ContentRecordTest, AddContentWritesUnderTheGivenIndex) {
    ASSERT_EQ(Init(), 1);
    TestHandle handle;
    handle.storage("s", "t");
    handle.AddContent("direct", 42);
    EXPECT_EQ(ReadFile(ContentFile("s", 42)), "direct");
    EXPECT_EQ(handle.GetSeqNo(false), 0);  // no number is drawn
}

TEST_F(ContentRecordTest, EnvironmentalInformationRecordsNothing) {
    ASSERT_EQ(Init(), 1);
    CPellix handle;
    handle.storage("s", "t");
    handle(CPellix::LvlInfo);
    handle.AddEnvironmentalInfo("cpu %d%%", 50);
    handle.AddEnvironmentalInfo(CString("memory"));
    handle.AddEnvironmentalInfo(std::string("disk"));
    EXPECT_EQ(handle.GetLvlName(), "info");
    PellixFini();
    EXPECT_FALSE(Exists(DayFile("s")));
    EXPECT_FALSE(Exists(m_Dir.Join(std::string("s") + kToday)));
}

}  // namespace
}  // namespace Pellix
