// --verify: a storage's day is complete when it holds every number from 1 up once; every gap,
// repeat, lines-lost record, "Hash Fail!" record and damaged line is reported and makes the
// exit status 1. The same check over pellix-cat's own JSON output, as a central store exports
// it.
#include "reader/Verify.h"

#include <sstream>

#include "cat_fixture.h"

namespace Pellix::Cat {
namespace {

class VerifyTest : public CatTest {
  protected:
    int Verify(const std::vector<std::string>& args, std::istream* input = nullptr) {
        SessionContext context;
        context.env = &m_Env;
        context.decrypter = &m_Decrypter;
        context.output = &m_Out;
        std::istringstream none;
        std::vector<std::string> all = {"--verify"};
        all.insert(all.end(), args.begin(), args.end());
        return RunVerify(OptionsOf(all), context, input != nullptr ? input : &none);
    }
    std::string Report() {
        std::string text = m_Out.out;
        m_Out.out.clear();
        return text;
    }
    static std::string Line(int seq, const std::string& message = "m",
                            const std::string& time = "10:00:00.000") {
        return NumberedLine("orders", seq, time, "info", message);
    }
};

TEST_F(VerifyTest, ADayTheLibraryWroteThroughRollOversIsComplete) {
    // Encrypted, size limit 0: every flush rolls the file over.
    ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 3600, 0, true, false, 7, 0, false), 1);
    CPellix handle;
    handle.storage("orders", "t");
    for (int i = 0; i < 30; ++i) {
        handle(CPellix::LvlInfo).Write("record %d\r\nwith a second line", i);
        if (i % 7 == 0) {
            m_Clock.Advance(1000);
            App().Run();
        }
    }
    PellixFini();
    EXPECT_EQ(Verify({"--storage", "orders", m_Dir.path()}), kExitOk) << Report();
    const std::string report = Report();
    EXPECT_NE(report.find("storage orders, day 20260314: 30 records, numbers 1 to 30"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("verify: complete"), std::string::npos) << report;
}

TEST_F(VerifyTest, EveryFlawIsReportedAndFailsTheCheck) {
    const struct {
        const char* what;
        std::string file;
        const char* reported;
    } cases[] = {
        {"a gap", Line(1) + Line(2) + Line(5), "missing 2 numbers: 3-4"},
        {"a first number missing", Line(2) + Line(3), "missing 1 numbers: 1"},
        {"a repeat", Line(1) + Line(2) + Line(2) + Line(3), "more than once (1): 2 x2"},
        {"lines lost",
         Line(1) + Line(5, "3 lines lost while the log could not be written, numbers 2 to 4"),
         "lines-lost records (1): 3 lines lost"},
        {"a damaged line", Line(1) + Line(2).substr(0, 20) + "\r\n" + Line(3),
         "damaged lines (1): "},
        {"an unnumbered series", PlainLine("orders", "10:00:00.000", "info", "m"),
         "without numbers: 1 records"},
        {"no records", "", "no records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(DayFile("orders"), c.file);
        EXPECT_EQ(Verify({DayFile("orders")}), kExitReadError);
        const std::string report = Report();
        EXPECT_NE(report.find(c.reported), std::string::npos) << report;
        EXPECT_NE(report.find("verify: NOT complete"), std::string::npos) << report;
    }
}

TEST_F(VerifyTest, RecordsQueuedBeforeMidnightCountForTheDayBefore) {
    // The day's first file begins with the last records of the day before.
    WriteFile(DayFile("orders"), Line(41, "late", "23:59:59.900") +
                                     Line(42, "late", "23:59:59.950") +
                                     Line(1, "new day", "00:00:00.100") + Line(2));
    EXPECT_EQ(Verify({"--storage", "orders", m_Dir.path()}), kExitOk) << Report();
    const std::string report = Report();
    EXPECT_NE(report.find("day 20260313: 2 records, numbers 41 to 42 (written after midnight"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("day 20260314: 2 records, numbers 1 to 2\n  complete"), std::string::npos)
        << report;
}

TEST_F(VerifyTest, TheSameCheckHoldsOverTheJsonOutputAsAStoreExportsIt) {
    ASSERT_EQ(Init(0, false, true), 1);
    CPellix handle;
    handle.storage("orders", "t");
    for (int i = 0; i < 10; ++i) handle(CPellix::LvlInfo).Write("record\r\nline %d", i);
    PellixFini();
    ASSERT_EQ(Cat({"--json", "--storage", "orders", m_Dir.path()}), kExitOk);
    const std::vector<std::string> objects = Printed();
    ASSERT_EQ(objects.size(), 10u);
    const auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    };

    const std::string exported = m_Dir.Join("export.json");
    WriteFile(exported, joined(objects));
    EXPECT_EQ(Verify({"--json-input", exported}), kExitOk) << Report();
    EXPECT_NE(Report().find("10 records, numbers 1 to 10\n  complete"), std::string::npos);

    // From standard input, with a record lost and another stored twice.
    std::vector<std::string> flawed = objects;
    flawed.erase(flawed.begin() + 3);
    flawed.push_back(objects[6]);
    flawed.push_back("not json");
    std::istringstream input(joined(flawed));
    EXPECT_EQ(Verify({"--json-input", "-"}, &input), kExitReadError);
    const std::string report = Report();
    EXPECT_NE(report.find("missing 1 numbers: 4"), std::string::npos) << report;
    EXPECT_NE(report.find("more than once (1): 7 x2"), std::string::npos) << report;
    EXPECT_NE(report.find("lines that are not pellix-cat records (1): -:11"), std::string::npos)
        << report;
}

}  // namespace
}  // namespace Pellix::Cat
