// File and folder names of a storage, and the grammar that recognises them.
//
// Line files:     <dir><sep><name><YYYYMMDD>.log[.enc]           (the current file of a day)
//                 <dir><sep><name><YYYYMMDDhhmmss>.log[.enc]     (a rolled-over file)
// Content folder: <dir><sep><name><YYYYMMDD>
// Content file:   <content folder><sep><YYYYMMDD>_<index>.log[.enc]
// The ".enc" suffix marks a series whose lines are encrypted. Dates are local time.
// A content file is written as <content file>.tmp and renamed into place; no grammar above
// matches that name, so cleanup and recovery pass over a temporary file a crash left behind,
// and the removal of the expired content folder deletes it with the folder's other files.
#pragma once

#include <string>

#include "platform/Env.h"
#include "platform/LocalClock.h"  // DayNumber

namespace Pellix {

constexpr const char* kPlainSuffix = ".log";
constexpr const char* kEncryptedSuffix = ".log.enc";
constexpr const char* kContentTemporarySuffix = ".tmp";

// ".log.enc" for an encrypted series, ".log" otherwise.
const char* SeriesSuffix(bool encrypted);

// The local date as "YYYYMMDD" and the local date and time as "YYYYMMDDhhmmss".
std::string DateText(const LocalTime& local);
std::string DateTimeText(const LocalTime& local);

// A line file: `stamp` is DateText (current file) or DateTimeText (rolled-over file).
std::string LineFilePath(const std::string& dir, const std::string& name, char separator,
                         const std::string& stamp, bool encrypted);
std::string ContentFolderPath(const std::string& dir, const std::string& name, char separator,
                              const std::string& date);
std::string ContentFilePath(const std::string& folder, char separator, const std::string& date,
                            int index, bool encrypted);

// Where a storage's line files lie and how their names begin: dir + separator + name split at
// its last separator, so a name holding a separator points into a subfolder of dir.
struct NamePrefix {
    std::string folder;  // the folder to list
    std::string base;    // the first part of every line-file name in that folder
};
NamePrefix SplitNamePrefix(const std::string& dir, const std::string& name, char separator);

// What a folder entry is to a storage whose names begin with `base`.
struct LineFileName {
    bool rolledOver = false;  // 14 digits of date and time, else 8 digits of date
    bool encrypted = false;   // ".log.enc", else ".log"
    std::string stamp;        // the digits after base
};
// True when `entry` is exactly base + 8 or 14 digits + ".log" or ".log.enc"; letter case is
// ignored in base and suffix when ignoreCase.
bool ParseLineFileName(const std::string& entry, const std::string& base, bool ignoreCase,
                       LineFileName* parsed);

// True when `entry` is exactly date + "_" + a decimal index (no sign, no leading zero, fitting
// 32 bits) + the series suffix; *index receives the index.
bool ParseContentFileName(const std::string& entry, const std::string& date, bool encrypted,
                          bool ignoreCase, int* index);

// Equality of two names, without regard to ASCII letter case when ignoreCase.
bool SameName(const std::string& a, const std::string& b, bool ignoreCase);

}  // namespace Pellix
