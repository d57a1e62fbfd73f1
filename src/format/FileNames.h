// FileNames: the names of a storage's files and folders, and the grammar that recognises them,
// shared by the storage and the reader.
//
//   line file       <dir><sep><name><date>.log[.enc]           the current file of a day
//                   <dir><sep><name><date><time>.log[.enc]     a rolled-over file
//   content folder  <dir><sep><name><date>
//   content file    <content folder><sep><date>_<index>.log[.enc]
//   pending store   <dir><sep><base>.<process>-<n>.pending    the lines a process holds for
//                                                             the storage, mapped
//
// <date> is a valid local date YYYYMMDD, <time> a valid local time of day hhmmss; ".enc" marks
// a series whose lines are encrypted. A storage name holding a path separator ('/', and '\' on
// Windows) places its files in a subfolder of <dir>, and their names begin with the name's last
// part. A content file is written as <content file>.tmp and renamed into place; no name above
// matches that, so cleanup and recovery pass over a temporary file a crash left behind, and the
// removal of an expired content folder deletes it with the folder's other files. A pending
// store lies in <dir> itself whatever folder the storage's files lie in; <base> is the name's
// last part (the whole name is inside the store), <process> the id of the process that made
// it and <n> tells apart stores of one process id. It ends in neither suffix of a line file,
// so no cleanup, recovery or reader takes it for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "platform/LocalClock.h"  // DayNumber

namespace Pellix {

constexpr const char* kPlainSuffix = ".log";
constexpr const char* kEncryptedSuffix = ".log.enc";
constexpr const char* kContentTemporarySuffix = ".tmp";
constexpr const char* kPendingStoreSuffix = ".pending";

// ".log.enc" for an encrypted series, ".log" otherwise.
const char* SeriesSuffix(bool encrypted);

// The local date as "YYYYMMDD" and the local date and time as "YYYYMMDDhhmmss".
std::string DateText(const LocalTime& local);
std::string DateTimeText(const LocalTime& local);

// A day number YYYYMMDD of the Gregorian calendar, year 1900 or later: month 1..12, the day
// within the month's length.
bool IsValidDayNumber(int day);
// A time of day hhmmss: hours 0..23, minutes 0..59, seconds 0..60 (a leap second).
bool IsValidClockTime(int hhmmss);
// The day number `days` calendar days before `day` (after it for a negative `days`).
int DayNumberBefore(int day, int days);

// The names alone: a line file's (`stamp` is DateText for the current file, DateTimeText for
// a rolled-over one), a content folder's and a content file's.
std::string LineFileNameOf(const std::string& name, const std::string& stamp, bool encrypted);
std::string ContentFolderNameOf(const std::string& name, const std::string& date);
std::string ContentFileNameOf(const std::string& date, int64_t index, bool encrypted);

// The same names in their folders: dir + separator + name.
std::string LineFilePath(const std::string& dir, const std::string& name, char separator,
                         const std::string& stamp, bool encrypted);
std::string ContentFolderPath(const std::string& dir, const std::string& name, char separator,
                              const std::string& date);
std::string ContentFilePath(const std::string& folder, char separator, const std::string& date,
                            int index, bool encrypted);

// A pending store's name: base + "." + process + "-" + n + ".pending".
std::string PendingStoreNameOf(const std::string& base, uint32_t process, uint32_t n);
// True when `entry` is a pending store's name; *base receives its base and *process the id of
// the process that made it (when given). Letter case is ignored in the suffix when ignoreCase.
bool ParsePendingStoreName(const std::string& entry, bool ignoreCase, std::string* base,
                           uint32_t* process = nullptr);

// Whether `c` separates the parts of a path on a platform whose own separator is `separator`:
// that one and '/', which Windows takes as well.
inline bool IsPathSeparator(char c, char separator) { return c == separator || c == '/'; }

// Where a storage's files lie and how their names begin: dir + separator + name split at its
// last path separator, so a name holding one points into a subfolder of dir.
struct NamePrefix {
    std::string folder;  // the folder to list
    std::string base;    // the first part of every name of the storage in that folder
};
NamePrefix SplitNamePrefix(const std::string& dir, const std::string& name, char separator);

// The key under which two storage names are one storage, because they name the same files:
// every path separator counts as `separator` and, where the file system ignores letter case,
// ASCII letters are folded to lower case.
std::string StorageNameKey(const std::string& name, bool ignoreCase, char separator);

// What a folder entry is to a storage whose names begin with `base`.
struct LineFileName {
    bool rolledOver = false;  // a date and a time, else a date
    bool encrypted = false;   // ".log.enc", else ".log"
    std::string stamp;        // the digits after base
};
// True when `entry` is exactly base + a valid date, optionally followed by a valid time, +
// ".log" or ".log.enc"; digits that are no valid date and time belong to another storage
// (one whose name ends in digits). Letter case is ignored in base and suffix when ignoreCase.
bool ParseLineFileName(const std::string& entry, const std::string& base, bool ignoreCase,
                       LineFileName* parsed);

// The lengths of the beginnings of `entry` that a storage's name would have for `entry` to be
// one of that storage's line files or content folders (a name, then 8 or 14 digits, then the
// suffix or nothing; at most three, shortest first). Whether it is one, ParseLineFileName and
// ParseContentFolderName tell; a storage whose name is none of these beginnings has no name
// of its own in `entry`. Letter case is ignored in the suffix when ignoreCase.
std::vector<size_t> StorageNameLengthsOf(const std::string& entry, bool ignoreCase);

// True when `entry` is exactly base + a valid date (a content folder's name); *day receives
// the date as YYYYMMDD.
bool ParseContentFolderName(const std::string& entry, const std::string& base, bool ignoreCase,
                            int* day);

// True when `entry` is exactly date + "_" + a decimal index (no sign, no leading zero, fitting
// 32 bits) + the series suffix; *index receives the index.
bool ParseContentFileName(const std::string& entry, const std::string& date, bool encrypted,
                          bool ignoreCase, int* index);

// Equality of two names, without regard to ASCII letter case when ignoreCase.
bool SameName(const std::string& a, const std::string& b, bool ignoreCase);

}  // namespace Pellix
