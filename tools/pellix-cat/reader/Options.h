// Options: the command line of pellix-cat, parsed into CatOptions.
//
// The pass phrase is never an argument (it would show in process listings): an option that
// tries to pass one is refused without repeating its value.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Pellix::Cat {

struct CatOptions {
    std::vector<std::string> paths;
    std::vector<std::string> storages;  // for PATHs that are log directories
    std::optional<int> date;            // YYYYMMDD; today when absent
    std::optional<std::string> passPhraseFile;
    std::set<std::string> levels;           // level names as in lines; empty: every level
    std::optional<std::string> cursorFile;  // --follow: where the reading stands, kept across runs
    bool fromEnd = false;                   // --follow: start after the records present
    bool follow = false;
    bool content = false;
    bool json = false;
    bool verify = false;     // check the numbers instead of printing the records
    bool jsonInput = false;  // --verify: the PATHs hold pellix-cat's JSON output
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    bool ok = false;
    std::string error;  // why the command line was refused; never holds a secret
    CatOptions options;
};

// Parses the arguments after the program name. --opt VALUE and --opt=VALUE are both accepted;
// "--" ends the options.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string HelpText();

// The exit statuses of pellix-cat.
constexpr int kExitOk = 0;
constexpr int kExitReadError = 1;  // a file was missing or unreadable, or lines did not decrypt
constexpr int kExitUsage = 2;      // the command line was refused

}  // namespace Pellix::Cat
