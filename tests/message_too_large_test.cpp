// A record whose message or payload is too large for the memory left (hundreds of MiB in a
// 32-bit process) never disappears without a trace: the record line says so in place of its
// message, under its own number and in the form of the series; a payload that cannot be kept
// is reported among the lost content records. The memory is made short by refusing every
// allocation above a size while the record is written, as a fragmented 32-bit address space
// refuses a large block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "support/RefusedAllocations.h"

namespace Pellix {
namespace {

constexpr size_t kLimit = size_t{1} << 20;
constexpr size_t kLarge = size_t{20} << 20;

using MessageTooLargeTest = LibraryTest;

// While it lives, allocations above kLimit fail.
class ShortOfMemory : public RefusedAllocations {
  public:
    ShortOfMemory() : RefusedAllocations([](size_t bytes) { return bytes > kLimit; }) {}
};

TEST_F(MessageTooLargeTest, TheRecordSaysItsMessageWasLost) {
    struct Case {
        const char* name;
        bool encrypt;
        bool serial;
        const char* head;  // the line up to its message
    };
    const Case cases[] = {
        {"plain", false, false, "t         10:20:30.400  info      "},
        {"numbered", false, true, "t               1 10:20:30.400  info      "},
        {"encrypted", true, false, "t               1 10:20:30.400  info      "},
    };
    const std::string message(kLarge, 'x');
    const std::string said = "message of " + std::to_string(kLarge) + " bytes lost: out of memory";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Init(0, c.encrypt, c.serial), 1);
        CPellix handle;
        handle.storage("big", "t");
        {
            const ShortOfMemory refused;
            handle.Write2(CPellix::LvlInfo, message);
        }
        handle.Write2(CPellix::LvlInfo, "after it");
        PellixFini();
        std::vector<std::string> lines = LinesOf(DayFile("big", kToday, c.encrypt));
        if (c.encrypt) {
            // Each cipher line is followed by an empty line in this reading.
            std::vector<std::string> plain;
            for (const std::string& line : lines) {
                if (line.empty()) continue;
                CString text;
                ASSERT_EQ(CPellix::DecryptMessage(CString(line), text), 1) << line;
                std::string record = text.str();
                if (record.size() >= 2 && record.compare(record.size() - 2, 2, "\r\n") == 0) {
                    record.resize(record.size() - 2);
                }
                plain.push_back(record);
            }
            lines = plain;
        }
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.head + said);
        EXPECT_NE(lines[1].find("after it"), std::string::npos);
        App().TEST_Reset(&m_Env, &m_Provider);
        (void)Env::Default()->RemoveFile(DayFile("big", kToday, c.encrypt));
    }
}

TEST_F(MessageTooLargeTest, APayloadThatCannotBeKeptIsReported) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("big", "t");
    const std::string payload(kLarge, 'p');
    {
        const ShortOfMemory refused;
        handle(CPellix::LvlInfo).Content(payload.c_str(), "with its payload");
    }
    PellixFini();
    const std::vector<std::string> lines = LinesOf(DayFile("big"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(32),
              "crit      1 content records lost while their files could not be written, "
              "numbers 1 to 1");
    EXPECT_EQ(lines[1], "t               1 10:20:30.400  info      with its payload");
    EXPECT_FALSE(Exists(m_Dir.Join(std::string("big") + kToday)));
}

}  // namespace
}  // namespace Pellix
