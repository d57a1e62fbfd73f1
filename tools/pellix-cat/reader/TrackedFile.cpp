// TrackedFile: what a line file's name tells.
#include "TrackedFile.h"

#include "FileNames.h"

namespace Pellix::Cat {

TrackedFile TrackedFile::ForLineFile(std::string path) {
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

}  // namespace Pellix::Cat
