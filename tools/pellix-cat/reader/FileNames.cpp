// FileNames: parsing and building of the storage's file names.
#include "FileNames.h"

#include <algorithm>

#include "storage/FileNames.h"

namespace Pellix::Cat {

namespace {

constexpr std::string_view kLog = ".log";
constexpr std::string_view kEnc = ".enc";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int ToInt(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

bool IsClockTime(std::string_view hhmmss) {
    const int value = ToInt(hhmmss);
    return value / 10000 <= 23 && value / 100 % 100 <= 59 && value % 100 <= 60;
}

// Strips ".log" or ".log.enc"; false when the name ends in neither.
bool StripSuffix(std::string_view* name, bool* encrypted) {
    *encrypted = name->size() >= kEnc.size() && name->substr(name->size() - kEnc.size()) == kEnc;
    if (*encrypted) name->remove_suffix(kEnc.size());
    if (name->size() < kLog.size() || name->substr(name->size() - kLog.size()) != kLog)
        return false;
    name->remove_suffix(kLog.size());
    return true;
}

}  // namespace

bool IsDayNumber(int date) {
    const int month = date / 100 % 100;
    const int day = date % 100;
    return date / 10000 >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

int PreviousDay(int date) {
    int year = date / 10000;
    int month = date / 100 % 100;
    int day = date % 100 - 1;
    if (day == 0) {
        if (--month == 0) {
            month = 12;
            --year;
        }
        static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        day = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    }
    return year * 10000 + month * 100 + day;
}

std::optional<LineFileInfo> IdentifyLineFile(std::string_view name) {
    LineFileInfo parsed;
    if (!StripSuffix(&name, &parsed.encrypted)) return std::nullopt;
    size_t digits = 0;
    while (digits < name.size() && IsDigit(name[name.size() - 1 - digits])) ++digits;
    if (digits >= 14) {
        const std::string_view stamp = name.substr(name.size() - 14);
        const int date = ToInt(stamp.substr(0, 8));
        if (IsDayNumber(date) && IsClockTime(stamp.substr(8))) {
            parsed.storage = std::string(name.substr(0, name.size() - 14));
            parsed.date = date;
            parsed.rolled = true;
            return parsed;
        }
    }
    if (digits < 8) return std::nullopt;
    parsed.date = ToInt(name.substr(name.size() - 8));
    if (!IsDayNumber(parsed.date)) return std::nullopt;
    parsed.storage = std::string(name.substr(0, name.size() - 8));
    return parsed;
}

std::optional<ContentFileInfo> IdentifyContentFile(std::string_view name) {
    ContentFileInfo parsed;
    if (!StripSuffix(&name, &parsed.encrypted)) return std::nullopt;
    if (name.size() < 10 || name[8] != '_') return std::nullopt;
    const std::string_view date = name.substr(0, 8);
    const std::string_view index = name.substr(9);
    if (index.size() > 18 || !std::all_of(date.begin(), date.end(), IsDigit) ||
        !std::all_of(index.begin(), index.end(), IsDigit)) {
        return std::nullopt;
    }
    parsed.date = ToInt(date);
    if (!IsDayNumber(parsed.date)) return std::nullopt;
    for (char c : index) parsed.index = parsed.index * 10 + (c - '0');
    return parsed;
}

std::optional<std::string> StorageOfContentFolder(std::string_view folder, int date) {
    const std::string suffix = std::to_string(date);
    if (folder.size() < suffix.size() || folder.substr(folder.size() - suffix.size()) != suffix) {
        return std::nullopt;
    }
    return std::string(folder.substr(0, folder.size() - suffix.size()));
}

std::string CurrentFileName(std::string_view storage, int date, bool encrypted) {
    std::string name(storage);
    name += std::to_string(date);
    name += kLog;
    if (encrypted) name += kEnc;
    return name;
}

std::string ContentFolderName(std::string_view storage, int date) {
    return std::string(storage) + std::to_string(date);
}

std::string ContentFileNameOf(int date, int64_t index, bool encrypted) {
    std::string name = std::to_string(date) + "_" + std::to_string(index);
    name += kLog;
    if (encrypted) name += kEnc;
    return name;
}

std::string_view BaseName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view DirName(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos) return std::string_view();
    // A file directly in the root keeps the root as its folder.
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> RolledFilesOfDay(const std::vector<DirEntry>& entries,
                                          const std::string& base, int date, bool encrypted,
                                          bool ignoreCase) {
    const std::string day = std::to_string(date);
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) {
        Pellix::LineFileName parsed;
        if (!entry.isDirectory &&
            Pellix::ParseLineFileName(entry.name, base, ignoreCase, &parsed) && parsed.rolledOver &&
            parsed.encrypted == encrypted && parsed.stamp.compare(0, day.size(), day) == 0) {
            names.push_back(entry.name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace Pellix::Cat
