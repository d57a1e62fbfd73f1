// FileNames: the names of a storage's line files, content folders and content files, as the
// reader recognises and builds them.
//
//   line-file      = storage-name date [ time ] ".log" [ ".enc" ]   date 8 digits, time 6
//   content-folder = storage-name date
//   content-file   = date "_" index ".log" [ ".enc" ]               inside its content folder
//
// Identify* read a name alone, without knowing the storage (a PATH of the command line). A
// storage name may itself end in digits, so a name is read from its end: the last 14 digits
// are a date and time when they form a valid one, else the last 8 are the date, which must
// be valid. The names themselves are the storage's grammar (format/FileNames.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Env.h"

namespace Pellix::Cat {

struct LineFileInfo {
    std::string storage;
    int date = 0;         // YYYYMMDD
    bool rolled = false;  // carries the time of a roll-over
    bool encrypted = false;
};

struct ContentFileInfo {
    int date = 0;
    int64_t index = 0;
    bool encrypted = false;
};

// True for a valid YYYYMMDD (Pellix::IsValidDayNumber).
bool IsDayNumber(int date);
// The calendar day before `date` (Gregorian calendar).
int PreviousDay(int date);

std::optional<LineFileInfo> IdentifyLineFile(std::string_view name);
std::optional<ContentFileInfo> IdentifyContentFile(std::string_view name);
// The storage name of a content folder name (storage-name date); nullopt without a date.
std::optional<std::string> StorageOfContentFolder(std::string_view folder, int date);

std::string CurrentFileName(std::string_view storage, int date, bool encrypted);
std::string ContentFolderName(std::string_view storage, int date);
std::string ContentFileNameOf(int date, int64_t index, bool encrypted);

// The last component of a path, split at either separator.
std::string_view BaseName(std::string_view path);
// The path without its last component ("/" for "/name"); empty when it has none.
std::string_view DirName(std::string_view path);

// The rolled-over files of one day and series among `entries`, whose names begin with `base`
// (the storage's name prefix in its folder), oldest first: their names carry the roll-over
// time, so the order of names is the order of roll-overs. All of them hold lines written
// before the lines of the day's current file. Matching uses the storage's own name grammar.
std::vector<std::string> RolledFilesOfDay(const std::vector<DirEntry>& entries,
                                          const std::string& base, int date, bool encrypted,
                                          bool ignoreCase);

}  // namespace Pellix::Cat
