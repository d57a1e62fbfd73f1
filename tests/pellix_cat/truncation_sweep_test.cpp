// Every truncation length of a file written by the library gives a prefix of the records:
// a cut plain line shows as the part that is there, a cut encrypted line is reported once as
// not decrypting (or, cut after its line end, is whole), and nothing else is printed.
#include <gtest/gtest.h>

#include <algorithm>

#include "cat_fixture.h"

namespace Pellix::Cat {
namespace {

class TruncationSweepTest : public CatTest {
  protected:
    void WriteRecords(bool encrypted) {
        ASSERT_EQ(Init(0, encrypted, true), 1);
        CPellix handle;
        handle.storage("orders", "t");
        handle(CPellix::LvlInfo).Write("first record");
        handle(CPellix::LvlError).Write("second, caf\xE9");
        handle(CPellix::LvlDebug).Write("third");
        PellixFini();
    }

    // Runs pellix-cat over every cut of `file`, checking each output against the whole one.
    void Sweep(const std::string& file, bool encrypted) {
        const std::string bytes = ReadFile(file);
        ASSERT_EQ(Cat({file}), kExitOk);
        const std::vector<std::string> whole = Printed();
        ASSERT_EQ(whole.size(), 3u);
        const std::string cut = m_Dir.Join(encrypted ? "cut20260314.log.enc" : "cut20260314.log");
        for (size_t length = 0; length <= bytes.size(); ++length) {
            SCOPED_TRACE("length " + std::to_string(length));
            WriteFile(cut, bytes.substr(0, length));
            m_Out.errors.clear();
            const int status = Cat({cut});
            const std::vector<std::string> shown = Printed();
            ASSERT_LE(shown.size(), whole.size());
            const size_t complete = static_cast<size_t>(
                std::count(bytes.begin(), bytes.begin() + static_cast<long>(length), '\n'));
            for (size_t i = 0; i < shown.size(); ++i) {
                if (i + 1 < shown.size() || encrypted) {
                    EXPECT_EQ(shown[i], whole[i]);
                } else {
                    EXPECT_EQ(whole[i].compare(0, shown[i].size(), shown[i]), 0) << shown[i];
                }
            }
            if (!encrypted) {
                EXPECT_EQ(status, kExitOk);
                EXPECT_TRUE(m_Out.errors.empty());
                continue;
            }
            // An encrypted cut: the lines before it, and the cut line either whole (cut after
            // its record's own line end) or reported with its number.
            EXPECT_GE(shown.size(), complete);
            EXPECT_LE(shown.size(), complete + 1);
            if (status != kExitOk) {
                ASSERT_EQ(m_Out.errors.size(), 1u);
                EXPECT_NE(m_Out.errors[0].find(cut + ":" + std::to_string(complete + 1) + ":"),
                          std::string::npos)
                    << m_Out.errors[0];
                EXPECT_EQ(shown.size(), complete);
            } else {
                EXPECT_TRUE(m_Out.errors.empty());
            }
        }
    }
};

TEST_F(TruncationSweepTest, PlainNumberedFile) {
    WriteRecords(false);
    Sweep(DayFile("orders"), false);
}

TEST_F(TruncationSweepTest, EncryptedFile) {
    WriteRecords(true);
    Sweep(DayFile("orders", kToday, true), true);
}

}  // namespace
}  // namespace Pellix::Cat
