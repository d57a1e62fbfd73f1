// What pellix-cat cannot read: a wrong pass phrase (said once per file, with file and line,
// and reading goes on), records whose encryption failed, missing files and directories
// without a storage, and where the pass phrase comes from.
#include <gtest/gtest.h>

#include "cat_fixture.h"

namespace Pellix::Cat {
namespace {

constexpr const char* kOtherPhrase = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

void WriteThree() {
    CPellix handle;
    handle.storage("orders", "t");
    for (int i = 1; i <= 3; ++i) handle(CPellix::LvlError).Write("record %d", i);
}

TEST_F(CatTest, AWrongPassPhraseIsReportedOncePerFileWithFileAndLine) {
    ASSERT_EQ(Pellix::SetPassPhrase(kOtherPhrase), 1);
    ASSERT_EQ(Init(0, true, false), 1);
    WriteThree();
    PellixFini();
    // A second file that the default pass phrase reads.
    const std::string plain = m_Dir.Join("audit20260314.log");
    WriteFile(plain, NumberedLine("a", 1, "10:00:00.000", "info", "readable"));

    const std::string file = DayFile("orders", kToday, true);
    EXPECT_EQ(Cat({file, plain}), kExitReadError);
    ASSERT_EQ(m_Out.errors.size(), 1u);
    EXPECT_NE(m_Out.errors[0].find(file + ":1:"), std::string::npos) << m_Out.errors[0];
    EXPECT_NE(m_Out.errors[0].find("wrong pass phrase"), std::string::npos);
    EXPECT_EQ(m_Out.errors[0].find(kOtherPhrase), std::string::npos);
    EXPECT_EQ(Printed(),
              (std::vector<std::string>{"a               1 10:00:00.000  info      readable"}));

    EngineDecrypter right;
    ASSERT_EQ(right.Init(kOtherPhrase), EngineDecrypter::Setup::kOk);
    CollectingOutput out;
    CatSession session(OptionsOf({file}), SessionContext{&m_Env, &right, &out, nullptr});
    EXPECT_EQ(session.Run(), kExitOk);
    EXPECT_EQ(out.TakeLines().size(), 3u);
}

TEST_F(CatTest, ADamagedLineIsReportedWithItsNumberAndTheRestIsRead) {
    ASSERT_EQ(Init(0, true, false), 1);
    WriteThree();
    PellixFini();
    const std::string file = DayFile("orders", kToday, true);
    std::vector<std::string> lines = LinesOf(file);
    ASSERT_EQ(lines.size(), 3u);
    lines[1] = "bm90IGEgcmVjb3JkIGxpbmU=";  // Base64, but of no record line
    WriteFile(file, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");

    EXPECT_EQ(Cat({file}), kExitReadError);
    ASSERT_EQ(m_Out.errors.size(), 1u);
    EXPECT_NE(m_Out.errors[0].find(file + ":2:"), std::string::npos) << m_Out.errors[0];
    EXPECT_EQ(Printed(), (std::vector<std::string>{
                             "t               1 10:20:30.400  error     record 1",
                             "t               3 10:20:30.400  error     record 3",
                         }));
}

TEST_F(CatTest, ARecordWhoseEncryptionFailedShowsAsHashFail) {
    ASSERT_EQ(Init(0, true, false), 1);
    CPellix handle;
    handle.storage("orders", "t");
    m_Provider.failHash = true;
    handle(CPellix::LvlInfo).Write("lost");
    m_Provider.failHash = false;
    handle(CPellix::LvlError).Write("kept");
    PellixFini();
    const std::string file = DayFile("orders", kToday, true);
    ASSERT_EQ(LinesOf(file)[0], "Hash Fail!");

    EXPECT_EQ(Cat({"--level", "error", file}), kExitOk);
    EXPECT_EQ(Printed(), (std::vector<std::string>{
                             "Hash Fail!", "t               2 10:20:30.400  error     kept"}));
    EXPECT_EQ(Cat({"--json", file}), kExitOk);
    const auto objects = PrintedJson();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(Text(objects[0], "error"), "Hash Fail!");
    EXPECT_EQ(Text(objects[0], "seq"), "<null>");
    EXPECT_EQ(Text(objects[0], "message"), "<null>");
    EXPECT_EQ(objects[1].count("error"), 0u);
    EXPECT_TRUE(m_Out.errors.empty());
}

TEST_F(CatTest, MissingFilesAndBareDirectoriesFailWithAMessageAndTheRestIsRead) {
    const std::string present = m_Dir.Join("orders20260314.log");
    WriteFile(present, NumberedLine("t", 1, "10:00:00.000", "info", "present"));
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{m_Dir.Join("missing20260314.log"), present},
         m_Dir.Join("missing20260314.log") + ": no such file"},
        {{m_Dir.path(), present}, m_Dir.path() + ": is a directory"},
        {{"--storage", "nobody", m_Dir.path(), present}, "no files of storage nobody on 20260314"},
        {{m_Dir.Join("orders20260314") + Sep() + "20260314_9.log", present},
         "20260314_9.log: no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        EXPECT_EQ(Cat(c.args), kExitReadError);
        ASSERT_EQ(m_Out.errors.size(), 1u);
        EXPECT_NE(m_Out.errors[0].find(c.says), std::string::npos) << m_Out.errors[0];
        EXPECT_EQ(Printed().size(), 1u);
        m_Out.errors.clear();
    }
}

TEST_F(CatTest, AFileHeldByTheWriterIsReportedWhenReadOnceAndReadLaterWhenFollowed) {
    const std::string file = m_Dir.Join("orders20260314.log");
    WriteFile(file, NumberedLine("t", 1, "10:00:00.000", "info", "held"));

    m_Env.FailNth(FaultEnv::Op::OpenReadable, 1, StatusCode::kLocked);
    EXPECT_EQ(Cat({file}), kExitReadError);
    ASSERT_EQ(m_Out.errors.size(), 1u);
    EXPECT_NE(m_Out.errors[0].find(file + ": cannot read"), std::string::npos) << m_Out.errors[0];
    EXPECT_TRUE(Printed().empty());
    m_Out.errors.clear();

    SessionContext context{&m_Env, &m_Decrypter, &m_Out, nullptr};
    CatSession session(OptionsOf({"--follow", file}), context);
    m_Env.FailNth(FaultEnv::Op::OpenReadable, 1, StatusCode::kLocked);
    session.Start();
    EXPECT_TRUE(Printed().empty());
    session.Poll();
    EXPECT_EQ(Printed(),
              (std::vector<std::string>{"t               1 10:00:00.000  info      held"}));
    EXPECT_TRUE(m_Out.errors.empty());
}

TEST_F(CatTest, ThePassPhraseComesFromTheFileElseTheEnvironmentElseTheDefault) {
    std::string phrase;
    std::string error;
    const std::string file = m_Dir.Join("phrase.txt");
    WriteFile(file, std::string(kOtherPhrase) + "\r\n");
    CatOptions options = OptionsOf({"--passphrase-file", file, "x.log"});
    ASSERT_TRUE(ResolvePassPhrase(&m_Env, options, "ignored", &phrase, &error)) << error;
    EXPECT_EQ(phrase, kOtherPhrase);

    const CatOptions none = OptionsOf({"x.log"});
    ASSERT_TRUE(ResolvePassPhrase(&m_Env, none, kOtherPhrase, &phrase, &error));
    EXPECT_EQ(phrase, kOtherPhrase);
    ASSERT_TRUE(ResolvePassPhrase(&m_Env, none, nullptr, &phrase, &error));
    EXPECT_EQ(phrase, "");  // the library's default

    options.passPhraseFile = m_Dir.Join("absent.txt");
    EXPECT_FALSE(ResolvePassPhrase(&m_Env, options, nullptr, &phrase, &error));
    EXPECT_NE(error.find("absent.txt"), std::string::npos);

    // The pass phrase itself given as the file's name, by mistake: never repeated.
    for (const char* given : {kOtherPhrase, "3A7D21C0-9B1E-4c2a-A6D3-70E815B2F4D", "hunter2"}) {
        options.passPhraseFile = given;
        EXPECT_FALSE(ResolvePassPhrase(&m_Env, options, nullptr, &phrase, &error)) << given;
        EXPECT_EQ(error.find(given), std::string::npos) << error;
        EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    }

    WriteFile(file, "not-a-guid-but-secret\n");
    options.passPhraseFile = file;
    ASSERT_TRUE(ResolvePassPhrase(&m_Env, options, nullptr, &phrase, &error));
    EngineDecrypter decrypter;
    EXPECT_EQ(decrypter.Init(phrase), EngineDecrypter::Setup::kBadPassPhrase);
}

}  // namespace
}  // namespace Pellix::Cat
