// ContentWriter::ExpireFolders: content folders leave by the date in their names.
//
// Only the storage's own folders are candidates (its name, then a valid date, nothing else),
// and never a link to a folder, whose target may hold anything. RemoveFolder takes the files
// directly in a folder and leaves its subfolders, so the removal never goes deeper.
#include <algorithm>
#include <vector>

#include "storage/ContentWriter.h"

namespace Pellix {

namespace {

constexpr uint64_t PackExpiry(int day, int keepDays) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(day)) << 32) |
           static_cast<uint32_t>(keepDays);
}

}  // namespace

void ContentWriter::ExpireFolders(int keepDays, int today, const std::vector<DirEntry>* listing) {
    if (today <= 0) return;
    // Today's folder is never expired: content of the day may be written after a restart.
    keepDays = std::max(keepDays, 1);
    uint64_t done = m_nExpiry.load();
    if (static_cast<int>(done >> 32) == today && keepDays >= static_cast<int>(done & 0xFFFFFFFFu)) {
        return;
    }
    const uint64_t claim = PackExpiry(today, keepDays);
    // A writer and the flush may both arrive here: one of them removes the folders.
    if (!m_nExpiry.compare_exchange_strong(done, claim)) return;
    std::vector<DirEntry> listed;
    if (listing == nullptr) {
        if (!env().ListDir(m_Place.InLogDir(m_Place.Prefix().folder), &listed).ok()) {
            // Tried again by the next flush or content write.
            uint64_t expected = claim;
            (void)m_nExpiry.compare_exchange_strong(expected, done);
            return;
        }
        listing = &listed;
    }
    const int lastExpired = DayNumberBefore(today, keepDays);
    const bool ignoreCase = env().NamesIgnoreCase();
    for (const DirEntry& entry : *listing) {
        int day = 0;
        if (!entry.isDirectory || entry.isLink ||
            !ParseContentFolderName(entry.name, m_Place.Prefix().base, ignoreCase, &day) ||
            day > lastExpired) {
            continue;
        }
        RemoveFolder(m_Place.Prefix().folder + env().PathSeparator() + entry.name);
    }
}

}  // namespace Pellix
