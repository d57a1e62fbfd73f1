// TrackedFile: what a line file's name tells.
#include "TrackedFile.h"

#include "FileNames.h"

namespace Pellix::Cat {

TrackedFile TrackedFile::ForLineFile(FilePath path) {
    TrackedFile file(std::move(path));
    const std::string_view name = BaseName(file.cursor.path());
    if (const std::optional<LineFileInfo> parsed = IdentifyLineFile(name)) {
        file.storage = parsed->storage;
        file.date = parsed->date;
        file.encrypted = parsed->encrypted;
    } else {
        file.encrypted = name.size() >= 4 && name.substr(name.size() - 4) == ".enc";
    }
    return file;
}

std::optional<int> TrackedFile::ContentDay(int64_t seq, const std::string& time) const {
    if (!date) return std::nullopt;
    // The time keeps a day's own records out when the day's first files are gone (removed by
    // the cleanup), so that a later file is first and holds no record numbered 1.
    if (firstOfDay && !seenFirstRecordOfDay && seq != 1 && time >= "12:00:00.000") {
        return PreviousDay(*date);
    }
    return date;
}

}  // namespace Pellix::Cat
