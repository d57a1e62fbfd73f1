// Options: parsing of the command line and the --help text.
#include "Options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "FileNames.h"

namespace Pellix::Cat {

namespace {

constexpr std::array<std::string_view, 10> kLevels = {
    "emerg", "alert", "crit", "error", "warn", "notice", "info", "UIAction", "debug", "undef"};

std::string Lower(std::string_view s) {
    std::string lower(s);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The level name as printed in lines, matched without regard to case; empty when unknown.
std::string CanonicalLevel(std::string_view name) {
    for (std::string_view level : kLevels) {
        if (Lower(level) == Lower(name)) return std::string(level);
    }
    return std::string();
}

bool ParseLevels(const std::string& list, std::set<std::string>* levels, std::string* error) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string name = list.substr(start, comma - start);
        const std::string level = CanonicalLevel(name);
        if (level.empty()) {
            *error = "--level: unknown level '" + name +
                     "' (levels: emerg, alert, crit, error, warn, notice, info, UIAction, debug, "
                     "undef)";
            return false;
        }
        levels->insert(level);
        start = comma + 1;
    }
    return true;
}

bool ParseDate(const std::string& text, int* date) {
    if (text.size() != 8 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    *date = std::stoi(text);
    return IsDayNumber(*date);
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions result;
    CatOptions& options = result.options;
    const auto fail = [&](std::string message) {
        result.ok = false;
        result.error = std::move(message);
        return result;
    };

    bool onlyPaths = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPaths = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        std::optional<std::string> inlineValue;
        if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);

        if (name == "--passphrase" || name == "--pass-phrase" || name == "--password") {
            return fail(name +
                        ": the pass phrase is never taken from the command line (it would show "
                        "in process listings); use --passphrase-file FILE or PELLIX_PASSPHRASE");
        }

        const auto takeValue = [&](std::string* value) {
            if (inlineValue) {
                *value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            *value = args[++i];
            return true;
        };
        const auto noValue = [&]() { return !inlineValue.has_value(); };

        std::string value;
        if (name == "-h" || name == "--help") {
            if (!noValue()) return fail(name + " takes no value");
            options.help = true;
        } else if (name == "-f" || name == "--follow") {
            if (!noValue()) return fail(name + " takes no value");
            options.follow = true;
        } else if (name == "-V" || name == "--version") {
            if (!noValue()) return fail(name + " takes no value");
            options.version = true;
        } else if (name == "--from-end") {
            if (!noValue()) return fail(name + " takes no value");
            options.fromEnd = true;
        } else if (name == "--cursor") {
            if (!takeValue(&value) || value.empty()) return fail("--cursor needs a FILE");
            options.cursorFile = value;
        } else if (name == "--verify") {
            if (!noValue()) return fail(name + " takes no value");
            options.verify = true;
        } else if (name == "--json-input") {
            if (!noValue()) return fail(name + " takes no value");
            options.jsonInput = true;
        } else if (name == "--content") {
            if (!noValue()) return fail(name + " takes no value");
            options.content = true;
        } else if (name == "--json") {
            if (!noValue()) return fail(name + " takes no value");
            options.json = true;
        } else if (name == "--storage") {
            if (!takeValue(&value) || value.empty()) return fail("--storage needs a storage NAME");
            options.storages.push_back(value);
        } else if (name == "--date") {
            int date = 0;
            if (!takeValue(&value)) return fail("--date needs a day as YYYYMMDD");
            if (!ParseDate(value, &date)) {
                return fail("--date: '" + value + "' is not a day as YYYYMMDD");
            }
            options.date = date;
        } else if (name == "--passphrase-file") {
            if (!takeValue(&value) || value.empty()) return fail("--passphrase-file needs a FILE");
            options.passPhraseFile = value;
        } else if (name == "--level") {
            if (!takeValue(&value)) return fail("--level needs a comma-separated list of levels");
            std::string error;
            if (!ParseLevels(value, &options.levels, &error)) return fail(error);
        } else {
            return fail("unknown option " + name + " (see --help)");
        }
    }

    if (options.help || options.version) {
        result.ok = true;
        return result;
    }
    if (options.paths.empty()) return fail("no PATH given (see --help)");
    if (options.follow && options.date) {
        return fail("--date cannot be combined with --follow, which follows today's files");
    }
    if ((options.cursorFile || options.fromEnd) && !options.follow) {
        return fail(std::string(options.cursorFile ? "--cursor" : "--from-end") +
                    " needs --follow");
    }
    if (options.verify &&
        (options.follow || options.json || options.content || !options.levels.empty())) {
        // --level would leave numbers out.
        return fail("--verify cannot be combined with --follow, --json, --content or --level");
    }
    if (options.jsonInput && !options.verify) return fail("--json-input needs --verify");
    result.ok = true;
    return result;
}

std::string HelpText() {
    return R"(Usage: pellix-cat [OPTIONS] PATH...

Prints the records of Pellix log files, decrypting encrypted lines.

A PATH is one of:
  a line file       NAMEyyyymmdd.log, a rolled-over NAMEyyyymmddhhmmss.log, or any other
                    file of record lines; the lines of ".log.enc" files are decrypted (a
                    plain record line passes through in any file, and a cipher-text line
                    in a ".log" file is decrypted too)
  a content file    NAMEyyyymmdd/yyyymmdd_N.log[.enc]: its payload is printed whole
  a log directory   with --storage NAME: that storage's files of one day, in the order in
                    which their lines were written: the rolled-over files, oldest first,
                    then the current file; the plain series before the encrypted one

Options:
  --storage NAME          storage whose files are read from each directory PATH
                          (may be given more than once)
  --date YYYYMMDD         day of the files read from a directory PATH (default: today)
  -f, --follow            keep reading as lines are appended, like tail -F: across a
                          roll-over (the current file renamed and created anew) and, for a
                          directory PATH, across midnight to the next day's files. Files are
                          opened, read from the last position and closed on every poll, never
                          held open. A partial last line is held until its line end arrives.
                          A record is printed once all its lines are there. Runs until
                          interrupted (SIGINT, SIGTERM). Not with --date.
  --cursor FILE           with --follow: keep in FILE where the reading stands (the file, the
                          offset and the bytes before it, per storage and series), saved after
                          every poll that printed something, under a temporary name renamed
                          over FILE. Started again with the same FILE, pellix-cat prints
                          exactly the records it had not printed yet, across roll-overs,
                          midnight and restarts of the host; killed hard during a poll, it
                          prints that poll's records again, never fewer.
  --from-end              with --follow: start after the last record present (for a source
                          the cursor file does not know yet)
  --content               print each numbered record's content payload, from its content
                          file, under the record line (as stored, followed by a line end when
                          it has none). Plain lines carry no sequence number, so their
                          content files cannot be matched to them: pass the content files as
                          PATHs instead. Records queued just before midnight and written
                          into the next day's first file find their content in the folder
                          of the day before (read through a directory PATH).
  --level LIST            only records of these levels, comma-separated: emerg, alert, crit,
                          error, warn, notice, info, UIAction, debug, undef (any letter case).
                          Lines that are not record lines (the continuation of a message
                          holding a line break) follow the record before them.
  --json                  one JSON object per record, on one line, with the fields
                            timestamp  ISO 8601 local time with milliseconds and the UTC
                                     offset in force ("2026-12-25T13:45:01.042+01:00"),
                                     or null for a line that is no record
                            storage  storage name from the file name, or null
                            file     path of the file read
                            date     day of that file as "yyyymmdd", or null
                            seq      sequence number, or null for unnumbered lines
                            time     "HH:MM:SS.mmm", or null
                            level    level name, or null
                            tag      tag, or null
                            message  the message, all its lines with their line ends as
                                     stored; for a line that belongs to no record (the
                                     file's first, or a record line cut short), the whole
                                     line with the other record fields null
                            content  (with --content) the payload, or null when there is none
                            error    only on a record stored as "Hash Fail!" (its
                                     encryption failed when it was written)
                          Strings hold the bytes of the file: well-formed UTF-8 unchanged,
                          control characters as \u00XX, and every other byte of 0x80 or above
                          read as Latin-1 (0xE9 becomes \u00e9).
  --verify                check the numbers instead of printing: per storage and day, the
                          records, the number range, every gap and repeat, every "lines
                          lost" record, "Hash Fail!" record and damaged line. Exit status 0
                          when every day holds each number from 1 up exactly once
  --json-input            with --verify: the PATHs are files of --json output (a central
                          store's export); "-" is standard input
  --passphrase-file FILE  read the pass phrase (36 characters, GUID form) from the first line
                          of FILE
  -h, --help              print this text
  -V, --version           print the version

The pass phrase comes from --passphrase-file, else from the environment variable
PELLIX_PASSPHRASE, else it is the library's default. It is never taken from the command line
and never printed.

Records stored as "Hash Fail!" (their encryption failed when they were written) are printed as
such, whatever --level selects. An encrypted line that does not decrypt to a record line (a
wrong pass phrase, or a damaged line) is reported once per file with its file and line number
and skipped; reading goes on.

Exit status: 0 when everything was read (with --verify: and the numbers are complete); 1 when
a file was missing or unreadable, lines did not decrypt, or --verify found a flaw; 2 when the
command line (or the cursor file) was refused.

Examples:
  pellix-cat /var/log/gateway/orders20261222.log
  pellix-cat --storage orders --date 20261222 /var/log/gateway
  PELLIX_PASSPHRASE=... pellix-cat --follow --json --storage orders /var/log/gateway | vector
  pellix-cat --content --level error,crit /var/log/gateway/orders20261222.log.enc
  pellix-cat --follow --json --cursor /var/lib/shipper/orders.cursor --storage orders \
             /var/log/gateway >> /var/spool/shipper/orders.json
  pellix-cat --verify --storage orders --date 20261222 /var/log/gateway
  psql -Atc "SELECT line FROM pellix_json" logs | pellix-cat --verify --json-input -
)";
}

}  // namespace Pellix::Cat
