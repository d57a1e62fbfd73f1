// Content folders and files: one folder per storage and day, one file per record line.
//
// A pending content record carries the index of its record line and is written into the file
// of that index, also when two writers race or a write is retried after a failure.
#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "storage/CLogStorage.h"

namespace Pellix {

bool CLogStorage::GetContentPath(int index, std::string* path) {
    const char separator = env().PathSeparator();
    LocalTime today;
    if (!env().ToLocal(env().Now().seconds, &today).ok()) return false;
    ExpireContentFolders(m_nRetainDays.load(), DayNumber(today), nullptr);
    const std::string date = DateText(today);
    const std::string folder = ContentFolderPath(m_sDir.str(), m_sName.str(), separator, date);
    // An existing folder is fine; any other failure shows when the file is created.
    if (env().CreateDir(InLogDir(folder)).code() == StatusCode::kNotFound) {
        RemakeLogFolder();
        (void)env().CreateDir(InLogDir(folder));
    }
    *path = ContentFilePath(folder, separator, date, index, Encrypting());
    m_nDay.store(DayNumber(today));
    return true;
}

void CLogStorage::RemoveFolder(const std::string& folder) {
    std::vector<DirEntry> entries;
    // Neither the folder nor anything in it is reached through a link: a link in it is removed
    // itself, and a folder that is a link is not listed.
    if (env().ListDir(InLogDir(folder), &entries).ok()) {
        for (const DirEntry& entry : entries) {
            if (entry.isDirectory) continue;
            (void)env().RemoveFile(InLogDir(folder + env().PathSeparator() + entry.name));
        }
    }
    // A folder that still holds something (a subfolder, a file in use) stays.
    (void)env().RemoveDir(InLogDir(folder));
}

Status CLogStorage::WriteContentFile(const std::string& path, const std::string& records) {
    const FilePath temporary = InLogDir(path + kContentTemporarySuffix);
    const FilePath target = InLogDir(path);
    std::unique_ptr<WritableFile> file;
    Status status = env().CreateOrTruncate(temporary, &file);
    if (!status.ok()) return status;
    status = file->Append(records.data(), records.size());
    if (status.ok()) status = file->Sync();
    const Status closed = file->Close();
    if (status.ok()) status = closed;
    if (status.ok()) {
        status = env().RenameFile(temporary, target);
        // Renames never replace; a file of the same index from an earlier run that numbered
        // from 1 again is overwritten, as a content write always did. Between the removal and
        // the rename a reader finds no file of that index, never half of one.
        if (status.code() == StatusCode::kExists && env().RemoveFile(target).ok()) {
            status = env().RenameFile(temporary, target);
        }
    }
    if (!status.ok()) (void)env().RemoveFile(temporary);
    return status;
}

void CLogStorage::AppendContent(int index, const CString& record, bool writeNow) {
    try {
        PendingContent pending{index, record.str()};
        std::lock_guard<std::mutex> lock(m_ContentMutex);
        m_nContentBytes += pending.record.size();
        m_Contents.push_back(std::move(pending));
        m_bContentsPending.store(true);
        // The oldest go beyond the bound, the newest stays.
        const size_t maxBytes = m_nMaxPendingBytes.load(std::memory_order_relaxed);
        if (m_nContentBytes > maxBytes && m_Contents.size() > 1) {
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
            while (m_nContentBytes > maxBytes && m_Contents.size() > 1) {
                m_LostContents.Add(m_Contents.front().index);
                m_nContentBytes -= m_Contents.front().record.size();
                m_Contents.pop_front();
            }
        }
    } catch (...) {
        // Out of memory: the record cannot be kept, and is reported as lost.
        try {
            CountLostContent(index);
        } catch (...) {
        }
        return;
    }
    if (writeNow) WriteContent();
}

void CLogStorage::WriteContent() {
    try {
        std::lock_guard<std::mutex> lock(m_ContentMutex);
        WriteContentsLocked();
    } catch (...) {
        // The records not yet written stay queued.
    }
}

void CLogStorage::WriteContentsLocked() {
    while (!m_Contents.empty()) {
        // The records of one index, in queue order, make up that index's file.
        const int index = m_Contents.front().index;
        std::string records;
        for (const PendingContent& pending : m_Contents) {
            if (pending.index == index) records += pending.record;
        }
        std::string path;
        if (!GetContentPath(index, &path)) return;
        // A failed create or write leaves the records queued; a later content write or flush
        // of this storage writes them whole into the same file.
        if (!WriteContentFile(path, records).ok()) return;
        m_Contents.remove_if([index](const PendingContent& p) { return p.index == index; });
        m_nContentBytes -= records.size();
    }
    m_bContentsPending.store(false);
}

}  // namespace Pellix
