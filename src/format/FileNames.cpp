// FileNames: the names of a storage's files and folders, and their grammar.
#include "format/FileNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/CivilTime.h"

namespace Pellix {

namespace {

// Changes A to Z only, whatever the locale, so other bytes, such as those of UTF-8 sequences,
// compare exactly and a text keeps its length.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when text[pos, pos + part.size()) equals part.
bool MatchAt(const std::string& text, size_t pos, const std::string& part, bool ignoreCase) {
    // The position is tested first because text.size() - pos would wrap around for a pos beyond
    // the end.
    if (pos > text.size() || text.size() - pos < part.size()) return false;
    for (size_t i = 0; i < part.size(); ++i) {
        char a = text[pos + i];
        char b = part[i];
        if (ignoreCase) {
            a = LowerAscii(a);
            b = LowerAscii(b);
        }
        if (a != b) return false;
    }
    return true;
}

// Checks nothing itself: callers have made sure that the range lies inside the text and holds only
// digits. They pass at most 8 digits, and 99999999 fits an int.
int DigitsValue(const std::string& text, size_t pos, size_t count) {
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, since it indexes the table.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

}  // namespace

// Splits yyyymmdd by division: 20240229 gives 2024, 2 and 29 and passes, while 20230229 fails on
// the day. The month range must be tested before DaysInMonth is called; the short-circuit of &&
// ensures that.
bool IsValidDayNumber(int day) {
    const int year = day / 10000;
    const int month = day / 100 % 100;
    const int dayOfMonth = day % 100;
    return year >= 1900 && month >= 1 && month <= 12 && dayOfMonth >= 1 &&
           dayOfMonth <= DaysInMonth(year, month);
}

// Seconds may reach 60, so a leap second such as 235960 is accepted.
bool IsValidClockTime(int hhmmss) {
    return hhmmss >= 0 && hhmmss / 10000 <= 23 && hhmmss / 100 % 100 <= 59 && hhmmss % 100 <= 60;
}

// Counts in days since the epoch, so month and year ends need no special case: 1 day before
// 20240301 is 20240229. Returns 0, which is no valid day number, when the result cannot be
// converted back.
int DayNumberBefore(int day, int days) {
    const int64_t epochDay = DaysFromCivil(day / 10000, day / 100 % 100, day % 100) - days;
    LocalTime date;
    if (!CivilFromSeconds(epochDay * kSecondsPerDay, 0, &date)) return 0;
    return DayNumber(date);
}

const char* SeriesSuffix(bool encrypted) { return encrypted ? kEncryptedSuffix : kPlainSuffix; }

std::string DateText(const LocalTime& local) {
    char text[128];
    std::snprintf(text, sizeof text, "%04d%02d%02d", local.year, local.month, local.day);
    return text;
}

std::string DateTimeText(const LocalTime& local) {
    char text[128];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.year, local.month, local.day,
                  local.hour, local.minute, local.second);
    return text;
}

// Nothing separates name and stamp, so a name that itself ends in digits makes the boundary
// ambiguous; ParseLineFileName and StorageNameLengthsOf have to deal with that.
std::string LineFileNameOf(const std::string& name, const std::string& stamp, bool encrypted) {
    return name + stamp + SeriesSuffix(encrypted);
}

std::string ContentFolderNameOf(const std::string& name, const std::string& date) {
    return name + date;
}

std::string ContentFileNameOf(const std::string& date, int64_t index, bool encrypted) {
    return date + "_" + std::to_string(index) + SeriesSuffix(encrypted);
}

std::string PendingStoreNameOf(const std::string& base, uint32_t process, uint32_t n) {
    return base + "." + std::to_string(process) + "-" + std::to_string(n) + kPendingStoreSuffix;
}

// Reads from the end, so the base may itself contain dots, hyphens and digits. The outputs may be
// null and are set only on success.
bool ParsePendingStoreName(const std::string& entry, bool ignoreCase, std::string* base,
                           uint32_t* process) {
    const size_t suffixLength = std::strlen(kPendingStoreSuffix);
    if (entry.size() < suffixLength ||
        !MatchAt(entry, entry.size() - suffixLength, kPendingStoreSuffix, ignoreCase)) {
        return false;
    }
    // Backwards over "<process>-<n>": two runs of digits, then the dot after the base.
    size_t at = entry.size() - suffixLength;
    uint64_t id = 0;
    // For "a.12-3" before the suffix, the first pass steps over "3" and the hyphen, the second
    // over "12" and the dot, leaving at = 1 and the base "a". Only the second run is evaluated;
    // the first just has to be digits.
    for (const char separator : {'-', '.'}) {
        const size_t end = at;
        while (at > 0 && IsDigit(entry[at - 1])) --at;
        if (at == end || at == 0 || entry[at - 1] != separator) return false;
        if (separator == '.') {
            // Stops adding digits once the value exceeds 32 bits, so a very long run cannot
            // overflow id and is still rejected below.
            for (size_t i = at; i < end && id <= UINT32_MAX; ++i) {
                id = id * 10 + static_cast<uint64_t>(entry[i] - '0');
            }
        }
        --at;
    }
    if (id > UINT32_MAX) return false;
    if (base) *base = entry.substr(0, at);
    if (process) *process = static_cast<uint32_t>(id);
    return true;
}

std::string LineFilePath(const std::string& dir, const std::string& name, char separator,
                         const std::string& stamp, bool encrypted) {
    return dir + separator + LineFileNameOf(name, stamp, encrypted);
}

std::string ContentFolderPath(const std::string& dir, const std::string& name, char separator,
                              const std::string& date) {
    return dir + separator + ContentFolderNameOf(name, date);
}

std::string ContentFilePath(const std::string& folder, char separator, const std::string& date,
                            int index, bool encrypted) {
    return folder + separator + ContentFileNameOf(date, index, encrypted);
}

// Cuts at the last separator of the joined path, which may lie inside name: "d" and "sub/app" with
// '/' give "d/sub" and "app". The search needs no lower bound because the separator inserted here
// is always found.
NamePrefix SplitNamePrefix(const std::string& dir, const std::string& name, char separator) {
    const std::string full = dir + separator + name;
    size_t cut = full.size() - 1;
    while (!IsPathSeparator(full[cut], separator)) --cut;
    return NamePrefix{full.substr(0, cut), full.substr(cut + 1)};
}

// Names that differ only in the kind of separator, or in ASCII case when ignoreCase is set, get
// the same key.
std::string StorageNameKey(const std::string& name, bool ignoreCase, char separator) {
    std::string key = name;
    for (char& c : key) {
        if (IsPathSeparator(c, separator)) {
            c = separator;
        } else if (ignoreCase) {
            c = LowerAscii(c);
        }
    }
    return key;
}

bool ParseLineFileName(const std::string& entry, const std::string& base, bool ignoreCase,
                       LineFileName* parsed) {
    if (!MatchAt(entry, 0, base, ignoreCase)) return false;
    const size_t at = base.size();
    size_t digits = 0;
    while (at + digits < entry.size() && IsDigit(entry[at + digits])) ++digits;
    // The whole run of digits was counted, so for base "app" the entry "app120240305" plus suffix
    // has nine and is refused; it belongs to a storage named "app1".
    if (digits != 8 && digits != 14) return false;
    if (!IsValidDayNumber(DigitsValue(entry, at, 8))) return false;
    if (digits == 14 && !IsValidClockTime(DigitsValue(entry, at + 8, 6))) return false;
    const size_t suffixAt = at + digits;
    const size_t suffixLength = entry.size() - suffixAt;
    bool encrypted;
    // Comparing the remaining length as well makes the suffix end the entry, so anything appended
    // to it is refused.
    if (suffixLength == std::strlen(kPlainSuffix) &&
        MatchAt(entry, suffixAt, kPlainSuffix, ignoreCase)) {
        encrypted = false;
    } else if (suffixLength == std::strlen(kEncryptedSuffix) &&
               MatchAt(entry, suffixAt, kEncryptedSuffix, ignoreCase)) {
        encrypted = true;
    } else {
        return false;
    }
    if (parsed) {
        parsed->rolledOver = digits == 14;
        parsed->encrypted = encrypted;
        parsed->stamp = entry.substr(at, digits);
    }
    return true;
}

// Gives candidates only, since digits are not checked as dates: for "app20240305101500" plus a
// suffix the result is 3 and 9, the name being "app" with date and time or "app202403" with a
// date.
std::vector<size_t> StorageNameLengthsOf(const std::string& entry, bool ignoreCase) {
    // A content folder's name ends in its date; a line file's stem (the name less its suffix)
    // in a date, or a date and a time.
    size_t stem = entry.size();
    for (const char* suffix : {kEncryptedSuffix, kPlainSuffix}) {
        const size_t length = std::strlen(suffix);
        if (entry.size() >= length && MatchAt(entry, entry.size() - length, suffix, ignoreCase)) {
            stem = entry.size() - length;
            break;
        }
    }
    std::vector<size_t> lengths;
    const auto addEndingInDigits = [&](size_t end, size_t digits) {
        // Keeps end - digits from wrapping around on a short entry.
        if (end < digits) return;
        for (size_t i = end - digits; i < end; ++i) {
            if (!IsDigit(entry[i])) return;
        }
        lengths.push_back(end - digits);
    };
    if (stem != entry.size()) {
        addEndingInDigits(stem, 14);
        addEndingInDigits(stem, 8);
    }
    // Tried even when a suffix matched, because a folder's name carries none.
    addEndingInDigits(entry.size(), 8);
    // std::unique drops only neighbouring duplicates, so the lengths are sorted first.
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

bool ParseContentFolderName(const std::string& entry, const std::string& base, bool ignoreCase,
                            int* day) {
    // The exact size guarantees eight characters after the base for the digit loop and
    // DigitsValue.
    if (entry.size() != base.size() + 8 || !MatchAt(entry, 0, base, ignoreCase)) return false;
    for (size_t i = base.size(); i < entry.size(); ++i) {
        if (!IsDigit(entry[i])) return false;
    }
    const int value = DigitsValue(entry, base.size(), 8);
    if (!IsValidDayNumber(value)) return false;
    *day = value;
    return true;
}

bool ParseContentFileName(const std::string& entry, const std::string& date, bool encrypted,
                          bool ignoreCase, int* index) {
    const std::string head = date + "_";
    const std::string suffix = SeriesSuffix(encrypted);
    // Requires at least one character between head and suffix, so the two cannot overlap.
    if (entry.size() <= head.size() + suffix.size()) return false;
    if (!MatchAt(entry, 0, head, false)) return false;
    const size_t suffixAt = entry.size() - suffix.size();
    if (!MatchAt(entry, suffixAt, suffix, ignoreCase)) return false;
    const size_t first = head.size();
    // Refuses "007" but accepts "0", so each index has one spelling, the one std::to_string writes
    // in ContentFileNameOf.
    if (entry[first] == '0' && suffixAt - first > 1) return false;
    int64_t value = 0;
    for (size_t i = first; i < suffixAt; ++i) {
        if (!IsDigit(entry[i])) return false;
        value = value * 10 + (entry[i] - '0');
        // Tested after each digit, so value never grows far enough to overflow 64 bits; 2147483648
        // is the first index refused.
        if (value > INT32_MAX) return false;
    }
    *index = static_cast<int>(value);
    return true;
}

bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
    // MatchAt alone would accept any a that merely begins with b.
    return a.size() == b.size() && MatchAt(a, 0, b, ignoreCase);
}

}  // namespace Pellix
