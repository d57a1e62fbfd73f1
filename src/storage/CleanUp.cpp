// CLogStorage::CleanUp: the retention cleanup of a flush.
//
// Only the storage's own line files are candidates (its name, then a valid date and optionally
// a valid time, then ".log" or ".log.enc"); files of other storages whose names begin with this
// one and anybody else's files stay. Age is the creation time the file system records.
#include <algorithm>
#include <vector>

#include "platform/CivilTime.h"
#include "storage/CLogStorage.h"

namespace Pellix {

namespace {

// The moment at or before which a file is old: local midnight of today minus keepDays days,
// or one hour ago for a window of 0 days.
bool CutOff(Env& env, int keepDays, int64_t* cutOff) {
    const int64_t now = env.Now().seconds;
    if (keepDays == 0) {
        *cutOff = now - 3600;
        return true;
    }
    LocalTime local;
    if (!env.ToLocal(now, &local).ok()) return false;
    if (local.year < 1900 || local.month < 1 || local.month > 12 || local.day < 1 ||
        local.day > 31) {
        return false;
    }
    LocalTime midnight;
    midnight.year = local.year;
    midnight.month = local.month;
    midnight.day = local.day;
    midnight.isDst = -1;
    int64_t start = 0;
    if (!env.FromLocal(midnight, &start).ok()) return false;
    *cutOff = start - static_cast<int64_t>(keepDays) * kSecondsPerDay;
    return true;
}

}  // namespace

// A negative window counts as 0 days: the last hour is kept.
bool CLogStorage::CleanUp(int keepDays, const std::string& currentPath,
                          const std::vector<DirEntry>& entries) {
    keepDays = std::max(keepDays, 0);
    const bool ignoreCase = env().NamesIgnoreCase();
    const char separator = env().PathSeparator();
    for (const DirEntry& entry : entries) {
        if (entry.isDirectory) continue;
        if (!ParseLineFileName(entry.name, m_Place.Prefix().base, ignoreCase, nullptr)) continue;
        const std::string path = m_Place.Prefix().folder + separator + entry.name;
        // Today's current file stays whatever its age; letter case never makes it another.
        if (SameName(path, currentPath, true)) continue;
        int64_t cutOff = 0;
        if (!CutOff(env(), keepDays, &cutOff)) return false;
        if (entry.creationTime <= cutOff) (void)env().RemoveFile(InLogDir(path));
    }
    return true;
}

}  // namespace Pellix
