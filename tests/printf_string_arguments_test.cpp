// The printf forms with CString and std::string arguments: each is printed as its text, in
// every form (Write, Write2, Content), as the same call with C strings would print it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

// A host string class of its own that converts to const char*, as MFC's CStringA does.
class HostString {
  public:
    explicit HostString(const char* text) : m_s(text) {}
    operator const char*() const { return m_s.c_str(); }  // NOLINT: the conversion under test

  private:
    std::string m_s;
};

// A class derived from std::string.
struct DerivedString : std::string {
    using std::string::string;
};

struct Case {
    const char* name;
    std::function<void(CPellix&)> withObjects;   // the arguments as string objects
    std::function<void(CPellix&)> withCStrings;  // the same call with C strings
};

class PrintfStringArgumentsTest : public LibraryTest {
  protected:
    // The lines of storage `name` after `write` ran on a handle bound to it.
    std::vector<std::string> LinesWrittenBy(const std::string& name,
                                            const std::function<void(CPellix&)>& write) {
        CPellix handle;
        handle.storage(name.c_str(), "gw");
        write(handle);
        CLogStorage* const storage = App().FindStorage(name);
        if (storage != nullptr) (void)storage->Flush(7);
        return LinesOf(DayFile(name));
    }
};

TEST_F(PrintfStringArgumentsTest, StringObjectsPrintAsTheirText) {
    ASSERT_EQ(Init(0, false, true), 1);
    const CString user("alice");
    const std::string host = "gw-01";
    const DerivedString derived("derived");
    const HostString mfc("mfc-string");
    const std::string empty;
    const std::string percent = "100% %d %s";
    const std::vector<Case> cases = {
        {"CString", [&](CPellix& h) { h(CPellix::LvlInfo).Write("user %s", user); },
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("user %s", "alice"); }},
        {"std::string among numbers",
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("%d %s %.2f %s", 7, host, 1.5, user); },
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("%d %s %.2f %s", 7, "gw-01", 1.5, "alice"); }},
        {"temporary",
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("%s|%s", std::string("t1"), CString("t2")); },
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("%s|%s", "t1", "t2"); }},
        {"derived and host classes",
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("%s %s", derived, mfc); },
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("%s %s", "derived", "mfc-string"); }},
        {"empty and percent signs",
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("[%s] %s", empty, percent); },
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("[%s] %s", "", "100% %d %s"); }},
        {"width and precision",
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("%8s|%.3s|", user, host); },
         [&](CPellix& h) { h(CPellix::LvlInfo).Write("%8s|%.3s|", "alice", "gw-01"); }},
        {"Write2", [&](CPellix& h) { h.Write2(CPellix::LvlDebug, "host %s", host); },
         [&](CPellix& h) { h.Write2(CPellix::LvlDebug, "host %s", "gw-01"); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(LinesWrittenBy("objects" + n, cases[i].withObjects),
                  LinesWrittenBy("cstrings" + n, cases[i].withCStrings))
            << cases[i].name;
    }
}

TEST_F(PrintfStringArgumentsTest, ContentTakesStringObjectsAsArguments) {
    ASSERT_EQ(Init(0, false, true), 1);
    const std::string order = "4711";
    const auto lines = LinesWrittenBy("s", [&](CPellix& h) {
        h(CPellix::LvlInfo).Content("<order/>", "order %s of %s", order, CString("alice"));
        // Accepted and recorded nothing, as every form of it.
        h.AddEnvironmentalInfo("cpu %s", order);
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(42), "order 4711 of alice");
    const std::string contentFile =
        m_Dir.Join(std::string("s") + kToday) + Sep() + kToday + "_1.log";
    EXPECT_EQ(ReadFile(contentFile), "<order/>");
}

}  // namespace
}  // namespace Pellix
