// FileNames: parsing and building of the storage's file names.
#include "FileNames.h"

#include <algorithm>
#include <string>

#include "format/FileNames.h"

namespace Pellix::Cat {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int ToInt(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Strips ".log" or ".log.enc"; false when the name ends in neither.
bool StripSuffix(std::string_view* name, bool* encrypted) {
    *encrypted = EndsWith(*name, Pellix::kEncryptedSuffix);
    const std::string_view suffix = Pellix::SeriesSuffix(*encrypted);
    if (!EndsWith(*name, suffix)) return false;
    name->remove_suffix(suffix.size());
    return true;
}

}  // namespace

bool IsDayNumber(int date) { return Pellix::IsValidDayNumber(date); }

int PreviousDay(int date) { return Pellix::DayNumberBefore(date, 1); }

std::optional<LineFileInfo> IdentifyLineFile(std::string_view name) {
    LineFileInfo parsed;
    if (!StripSuffix(&name, &parsed.encrypted)) return std::nullopt;
    size_t digits = 0;
    while (digits < name.size() && IsDigit(name[name.size() - 1 - digits])) ++digits;
    if (digits >= 14) {
        const std::string_view stamp = name.substr(name.size() - 14);
        const int date = ToInt(stamp.substr(0, 8));
        if (IsDayNumber(date) && Pellix::IsValidClockTime(ToInt(stamp.substr(8)))) {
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
    return Pellix::LineFileNameOf(std::string(storage), std::to_string(date), encrypted);
}

std::string ContentFolderName(std::string_view storage, int date) {
    return Pellix::ContentFolderNameOf(std::string(storage), std::to_string(date));
}

std::string ContentFileNameOf(int date, int64_t index, bool encrypted) {
    return Pellix::ContentFileNameOf(std::to_string(date), index, encrypted);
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
