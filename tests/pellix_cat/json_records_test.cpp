// One JSON object per record, as shippers want it: a message holding line breaks stays one
// record with its bytes as stored, every record carries the ISO 8601 local moment with the UTC
// offset in force, and a record line cut short by a crash is a damaged line of its own, never
// the tail of the record before it.
#include <random>

#include "cat_fixture.h"
#include "platform/testing/EnvWrapper.h"
#include "reader/CutRecordLine.h"
#include "reader/LocalTimestamp.h"

namespace Pellix::Cat {
namespace {

TEST_F(CatTest, AMultiLineMessageIsOneObjectWithItsLineEndsAsStored) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("orders", "t");
    handle(CPellix::LvlError).Write(std::string("first\r\nsecond\nthird"));
    handle(CPellix::LvlInfo).Write(std::string("next"));
    handle(CPellix::LvlInfo).Write(std::string("ends in a break\r\n"));
    PellixFini();

    EXPECT_EQ(Cat({"--json", DayFile("orders")}), kExitOk);
    const auto objects = PrintedJson();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(Text(objects[0], "message"), "first\r\nsecond\nthird");
    EXPECT_EQ(Text(objects[0], "seq"), "1");
    EXPECT_EQ(Text(objects[0], "timestamp"), "2026-03-14T10:20:30.400+00:00");
    EXPECT_EQ(Text(objects[1], "message"), "next");
    EXPECT_EQ(Text(objects[2], "message"), "ends in a break\r\n");

    EXPECT_EQ(Cat({DayFile("orders")}), kExitOk);
    EXPECT_EQ(Printed(), (std::vector<std::string>{
                             "t               1 10:20:30.400  error     first",
                             "second",
                             "third",
                             "t               2 10:20:30.400  info      next",
                             "t               3 10:20:30.400  info      ends in a break",
                             "",
                         }));
}

TEST_F(CatTest, ACutRecordLineIsADamagedLineOfItsOwn) {
    const std::string whole = NumberedLine("orders", 2, "10:20:31.000", "info", "two");
    WriteFile(DayFile("orders"), NumberedLine("orders", 1, "10:20:30.000", "info", "one") +
                                     whole.substr(0, 22) + "\r\n" +
                                     NumberedLine("orders", 3, "10:20:32.000", "info", "three"));
    EXPECT_EQ(Cat({"--json", DayFile("orders")}), kExitOk);
    const auto objects = PrintedJson();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(Text(objects[0], "message"), "one");
    EXPECT_EQ(Text(objects[1], "seq"), "<null>");
    EXPECT_EQ(Text(objects[1], "message"), whole.substr(0, 22));
    EXPECT_EQ(Text(objects[2], "seq"), "3");
}

// Every cut of a record line from the end of its number to the end of its level field is
// told from a line of a message (a cut inside the number may read as a shorter number: it is
// one then too); cuts inside the message leave a record line.
TEST(CutRecordLine, EveryCutFromTheNumberToTheLevelIsACutRecordLine) {
    std::mt19937 random(17);
    const std::vector<std::string> tags = {"t", "orders", "ninechars", "tenchars10", "a tag 1 2"};
    const std::vector<int> numbers = {1, 42, 9999999, 10000000, 2147483647};
    for (const std::string& tag : tags) {
        for (int number : numbers) {
            const std::string level = random() % 2 ? "UIAction" : "info";
            const std::string line = NumberedLine(tag, number, "13:45:01.042", level, "msg");
            const size_t numberEnd = line.find(" 13:45:01.042");
            const size_t messageStart = line.size() - 5;  // "msg\r\n"
            for (size_t cut = numberEnd; cut < messageStart; ++cut) {
                EXPECT_TRUE(IsCutRecordLine(line.substr(0, cut)))
                    << "'" << line.substr(0, cut) << "'";
            }
            EXPECT_FALSE(IsCutRecordLine(line.substr(0, messageStart)))
                << "a whole record line with an empty message is no cut line";
        }
    }
}

TEST(CutRecordLine, LinesOfMessagesAreNot) {
    for (const char* line :
         {"", "second line", "the count was 5", "see ticket 12", "   at Foo.bar(Baz.java:12)",
          "total 17", "-- 12:00", "a table 10:45", "done"}) {
        EXPECT_FALSE(IsCutRecordLine(line)) << "'" << line << "'";
    }
}

// FromLocal answers for 25 December 2026 with the moment of a zone `offset` seconds east of
// UTC.
class OffsetEnv : public EnvWrapper {
  public:
    OffsetEnv() : EnvWrapper(Env::Default()) {}
    Status FromLocal(const LocalTime& local, int64_t* seconds) override {
        if (fail || local.year != 2026 || local.month != 12 || local.day != 25) {
            return Status::Error(StatusCode::kInvalid, 0, "local time");
        }
        constexpr int64_t kMidnightUtc = 1798156800;  // 2026-12-25T00:00:00Z
        *seconds = kMidnightUtc + local.hour * 3600 + local.minute * 60 + local.second - offset;
        return Status::OK();
    }
    int64_t offset = 0;
    bool fail = false;
};

TEST(LocalTimestamp, CarriesTheOffsetInForceAtThatMoment) {
    OffsetEnv env;
    const struct {
        int64_t offset;
        const char* expected;
    } cases[] = {
        {0, "2026-12-25T13:45:01.042+00:00"},      {3600, "2026-12-25T13:45:01.042+01:00"},
        {19800, "2026-12-25T13:45:01.042+05:30"},  {-12600, "2026-12-25T13:45:01.042-03:30"},
        {-36000, "2026-12-25T13:45:01.042-10:00"},
    };
    for (const auto& c : cases) {
        env.offset = c.offset;
        EXPECT_EQ(LocalTimestamp(&env, 20261225, "13:45:01.042").value_or("<none>"), c.expected);
    }
    for (const char* time : {"13:45:01", "13:45:01.04x", "1:45:01.042", "13-45-01.042"}) {
        EXPECT_FALSE(LocalTimestamp(&env, 20261225, time).has_value()) << time;
    }
    env.fail = true;
    EXPECT_FALSE(LocalTimestamp(&env, 20261225, "13:45:01.042").has_value());
}

}  // namespace
}  // namespace Pellix::Cat
