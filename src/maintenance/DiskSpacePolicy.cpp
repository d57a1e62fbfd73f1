// DiskSpacePolicy: the disk-watch rules of the maintenance pass.
#include "maintenance/DiskSpacePolicy.h"

namespace Pellix {

bool FreeSpaceIsShort(bool queryOk, uint64_t freeBytes) {
    return !queryOk || freeBytes / kMebibyte <= kShortFreeMebibytes;
}

bool DirectoryIsTooLarge(uint64_t directoryBytes) {
    return directoryBytes / kMebibyte >= kLargeDirMebibytes;
}

uint64_t TopLevelBytes(const std::vector<DirEntry>& entries) {
    uint64_t total = 0;
    for (const DirEntry& entry : entries) {
        if (!entry.isDirectory) total += entry.size;
    }
    return total;
}

bool DiskSpaceIsShort(Env* env, const std::string& dir, FolderListings* listings) {
    uint64_t freeBytes = 0;
    const Status freeStatus = env->FreeBytes(dir, &freeBytes);
    if (FreeSpaceIsShort(freeStatus.ok(), freeBytes)) return true;
    const std::vector<DirEntry>* entries = listings->All(dir);
    return entries != nullptr && DirectoryIsTooLarge(TopLevelBytes(*entries));
}

int NextKeepDays(bool spaceShort, int currentDays, int configuredDays) {
    if (spaceShort) return currentDays > 0 ? currentDays - 1 : currentDays;
    return configuredDays;
}

}  // namespace Pellix
