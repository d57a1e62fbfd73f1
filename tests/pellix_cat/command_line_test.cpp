// The command line of pellix-cat: what it accepts, what it refuses and how it says so, and
// that a pass phrase is never taken from it nor repeated.
#include <gtest/gtest.h>

#include "reader/Options.h"

namespace Pellix::Cat {
namespace {

TEST(CommandLine, AcceptsEveryOptionInBothForms) {
    const ParsedOptions parsed =
        ParseOptions({"--storage", "orders", "--storage=audit", "--date", "20240226", "--level",
                      "error,UIAction", "--level=Debug", "--content", "--json",
                      "--passphrase-file=p.txt", "dir", "--", "--odd-file"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const CatOptions& o = parsed.options;
    EXPECT_EQ(o.paths, (std::vector<std::string>{"dir", "--odd-file"}));
    EXPECT_EQ(o.storages, (std::vector<std::string>{"orders", "audit"}));
    EXPECT_EQ(o.date, 20240226);
    EXPECT_EQ(o.levels, (std::set<std::string>{"error", "UIAction", "debug"}));
    EXPECT_TRUE(o.content);
    EXPECT_TRUE(o.json);
    EXPECT_FALSE(o.follow);
    EXPECT_EQ(o.passPhraseFile, "p.txt");

    const ParsedOptions follow = ParseOptions({"-f", "a.log"});
    ASSERT_TRUE(follow.ok);
    EXPECT_TRUE(follow.options.follow);
    const ParsedOptions help = ParseOptions({"--help"});
    ASSERT_TRUE(help.ok);
    EXPECT_TRUE(help.options.help);
    const ParsedOptions version = ParseOptions({"--version"});
    ASSERT_TRUE(version.ok);
    EXPECT_TRUE(version.options.version);

    const ParsedOptions cursor =
        ParseOptions({"--follow", "--cursor=c.txt", "--from-end", "--json", "d"});
    ASSERT_TRUE(cursor.ok) << cursor.error;
    EXPECT_EQ(cursor.options.cursorFile, "c.txt");
    EXPECT_TRUE(cursor.options.fromEnd);
    const ParsedOptions verify = ParseOptions({"--verify", "--json-input", "-"});
    ASSERT_TRUE(verify.ok) << verify.error;
    EXPECT_TRUE(verify.options.verify && verify.options.jsonInput);
    EXPECT_EQ(verify.options.paths, (std::vector<std::string>{"-"}));
}

TEST(CommandLine, RefusesWhatItCannotHonourAndSaysWhy) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no PATH"},
        {{"--json"}, "no PATH"},
        {{"--bogus", "a.log"}, "unknown option --bogus"},
        {{"--bogus=1", "a.log"}, "unknown option --bogus "},
        {{"--date", "2024-02-26", "d"}, "not a day"},
        {{"--date", "20241301", "d"}, "not a day"},
        {{"--date"}, "--date needs"},
        {{"--storage"}, "--storage needs"},
        {{"--storage="}, "--storage needs"},
        {{"--level", "error,verbose", "a.log"}, "unknown level 'verbose'"},
        {{"--level", "", "a.log"}, "unknown level ''"},
        {{"--json=yes", "a.log"}, "takes no value"},
        {{"--follow", "--date", "20240226", "d"}, "cannot be combined"},
        {{"--passphrase-file"}, "needs a FILE"},
        {{"--cursor", "c.txt", "d"}, "--cursor needs --follow"},
        {{"--follow", "--cursor"}, "--cursor needs a FILE"},
        {{"--from-end", "d"}, "--from-end needs --follow"},
        {{"--verify", "--follow", "d"}, "cannot be combined"},
        {{"--verify", "--json", "d"}, "cannot be combined"},
        {{"--verify", "--level", "error", "d"}, "cannot be combined"},
        {{"--json-input", "d"}, "--json-input needs --verify"},
        {{"--version=1"}, "takes no value"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = ParseOptions(c.args);
        EXPECT_FALSE(parsed.ok) << c.says;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
}

TEST(CommandLine, NeverTakesOrRepeatsAPassPhrase) {
    const std::string secret = "3A7D21C0-9B1E-4c2a-A6D3-70E815B2F4D9";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--passphrase", secret, "a.log"},
          std::vector<std::string>{"--passphrase=" + secret, "a.log"},
          std::vector<std::string>{"--password=" + secret, "a.log"},
          std::vector<std::string>{"--pass=" + secret, "a.log"}}) {
        const ParsedOptions parsed = ParseOptions(args);
        EXPECT_FALSE(parsed.ok) << args[0];
        EXPECT_EQ(parsed.error.find(secret), std::string::npos) << parsed.error;
    }
}

TEST(CommandLine, HelpDocumentsEveryOption) {
    const std::string help = HelpText();
    for (const char* option :
         {"--storage", "--date", "--follow", "--content", "--level", "--json", "--passphrase-file",
          "PELLIX_PASSPHRASE", "--help", "Exit status", "--cursor", "--from-end", "--verify",
          "--json-input", "--version", "timestamp"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace Pellix::Cat
