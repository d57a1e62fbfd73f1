// CLogStorage::Flush: moves the pending lines into the day's current file, rolls it over at
// the size limit, and runs the retention cleanup first.
//
// Nothing the flush could not write is lost: lines stay where writers put them until they are
// on disk; a write that failed leaves its lines for the next flush, and one that was cut short
// is cut back. Each write is recorded in the pending store before it is made.
#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/CLogStorage.h"
#include "storage/DayFile.h"
#include "storage/FolderListings.h"
#include "storage/LineBatch.h"
#include "storage/LineFileWriter.h"

namespace Pellix {

bool CLogStorage::WriteReports(LineFileWriter* file) {
    // Reported by a later flush when its line cannot be written, with all that is lost until
    // then: kept as a line it could itself be dropped.
    const DroppedLines lostLines = m_Lines.TakeLost();
    if (!WriteGapLine(file, lostLines, GapOf::kLines)) {
        m_Lines.ReturnLost(lostLines);
        return false;
    }
    const DroppedLines lostContents = m_Content.TakeLost();
    if (!WriteGapLine(file, lostContents, GapOf::kContents)) {
        m_Content.ReturnLost(lostContents);
        return false;
    }
    const bool encrypted = Encrypting();
    if (m_Lines.HeapNoticeDue()) {
        try {
            int seqNo = 0;
            std::string line = HeapNoticeLine(&seqNo);
            if (encrypted) line += "\r\n";
            if (!file->AppendOther(line)) return false;
            m_Lines.HeapNoticeWritten();
        } catch (...) {
            return false;
        }
    }
    return true;
}

bool CLogStorage::WriteGapLine(LineFileWriter* file, const DroppedLines& lost, GapOf kind) {
    if (lost.Empty()) return true;
    try {
        int seqNo = 0;
        std::string line = GapLine(lost, kind, &seqNo);
        // Held like a queued line: an encrypted one gets its line end as it is written.
        if (Encrypting()) line += "\r\n";
        return file->AppendOther(line);
    } catch (...) {
        return false;
    }
}

bool CLogStorage::Flush(int keepDays, FolderListings* listings) {
    // Content records first, holding no other lock.
    m_Content.WriteIfPending();
    return FlushLines(keepDays, listings);
}

bool CLogStorage::FlushLines(int keepDays, FolderListings* listings) {
    try {
        MutexLock flushLock(m_FlushMutex);
        if (!m_LeftStores.empty() && !WriteLeftStores(keepDays, listings)) {
            m_Lines.WritesFailed();
            return false;
        }
        return m_Lines.Flush([&](LinesToWrite* lines) PELLIX_REQUIRES(m_FlushMutex) {
            return WriteBatch(lines, keepDays, Encrypting(), true, listings);
        });
    } catch (...) {
        // A flush never throws; what it could not keep under memory exhaustion is gone.
        return false;
    }
}

bool CLogStorage::WriteBatch(LinesToWrite* lines, int keepDays, bool encryptedSeries, bool reports,
                             FolderListings* listings) {
    LocalTime now;
    if (!LocalNow(&now)) return false;
    const char separator = env().PathSeparator();
    // The series is chosen once: the rolled-over name keeps the suffix of the file it renames.
    const std::string fileName =
        LineFileNameOf(m_Place.Prefix().base, DateText(now), encryptedSeries);
    const std::string path = m_Place.Prefix().folder + separator + fileName;
    m_nDay.store(DayNumber(now));
    m_nRetainDays.store(keepDays);
    // One listing serves the line files' cleanup and the content folders' expiry; in a pass,
    // one listing of the folder serves every storage in it. The end of a process that stopped
    // a flush leaves the cleanup to the next run: every call it makes is one more a stopped
    // thread's held locks can make fail.
    FolderListings ownListing(env());
    std::vector<DirEntry> entries;
    if (!m_DayFile.AtProcessEnd() &&
        (listings != nullptr ? *listings : ownListing)
            .EntriesOf(InLogDir(m_Place.Prefix().folder), m_Place.Prefix().base, &entries)) {
        m_Content.ExpireFolders(keepDays, DayNumber(now), &entries);
        if (!CleanUp(keepDays, path, entries)) return false;
    }

    const std::function<bool(LineFileWriter*)> ownLines =
        reports ? std::function<bool(LineFileWriter*)>(
                      [this](LineFileWriter* file) { return WriteReports(file); })
                : nullptr;
    return m_DayFile.Write(lines, path, fileName, encryptedSeries, ownLines);
}

}  // namespace Pellix
