// ContentWriter: content folders and files, one folder per storage and day, one file per record
// line.
//
// A pending content record carries the index of its record line and is written into the file
// of that index, also when two writers race or a write is retried after a failure.
#include "storage/ContentWriter.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace Pellix {

ContentWriter::ContentWriter(const StoragePlace& place, const std::atomic<int>& retainDays,
                             std::atomic<int>& day, size_t maxBytes)
    : m_Place(place), m_nRetainDays(retainDays), m_nDay(day), m_nMaxBytes(maxBytes) {}

bool ContentWriter::GetPath(int index, std::string* path) {
    const char separator = env().PathSeparator();
    LocalTime today;
    if (!env().ToLocal(env().Now().seconds, &today).ok()) return false;
    ExpireFolders(m_nRetainDays.load(), DayNumber(today), nullptr);
    const std::string date = DateText(today);
    const std::string folder =
        ContentFolderPath(m_Place.Dir().str(), m_Place.Name().str(), separator, date);
    // An existing folder is fine; any other failure shows when the file is created.
    if (env().CreateDir(m_Place.InLogDir(folder)).code() == StatusCode::kNotFound) {
        m_Place.RemakeLogFolder();
        (void)env().CreateDir(m_Place.InLogDir(folder));
    }
    *path = ContentFilePath(folder, separator, date, index, m_Place.Encrypting());
    m_nDay.store(DayNumber(today));
    return true;
}

void ContentWriter::RemoveFolder(const std::string& folder) {
    std::vector<DirEntry> entries;
    // Neither the folder nor anything in it is reached through a link: a link in it is removed
    // itself, and a folder that is a link is not listed.
    if (env().ListDir(m_Place.InLogDir(folder), &entries).ok()) {
        for (const DirEntry& entry : entries) {
            if (entry.isDirectory) continue;
            (void)env().RemoveFile(m_Place.InLogDir(folder + env().PathSeparator() + entry.name));
        }
    }
    // A folder that still holds something (a subfolder, a file in use) stays.
    (void)env().RemoveDir(m_Place.InLogDir(folder));
}

Status ContentWriter::WriteFile(const std::string& path, const std::string& records) {
    const FilePath temporary = m_Place.InLogDir(path + kContentTemporarySuffix);
    const FilePath target = m_Place.InLogDir(path);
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

void ContentWriter::Append(int index, const CString& record, bool writeNow) {
    try {
        PendingContent pending{index, record.str()};
        MutexLock lock(m_Mutex);
        m_nBytes += pending.record.size();
        m_Contents.push_back(std::move(pending));
        m_bPending.store(true);
        // The oldest go beyond the bound, the newest stays.
        const size_t maxBytes = m_nMaxBytes.load(std::memory_order_relaxed);
        if (m_nBytes > maxBytes && m_Contents.size() > 1) {
            MutexLock lostLock(m_LostMutex);
            while (m_nBytes > maxBytes && m_Contents.size() > 1) {
                m_Lost.Add(m_Contents.front().index);
                m_nBytes -= m_Contents.front().record.size();
                m_Contents.pop_front();
            }
        }
    } catch (...) {
        // Out of memory: the record cannot be kept, and is reported as lost.
        try {
            CountLost(index);
        } catch (...) {
        }
        return;
    }
    if (writeNow) Write();
}

void ContentWriter::Write() {
    try {
        MutexLock lock(m_Mutex);
        WriteLocked();
    } catch (...) {
        // The records not yet written stay queued.
    }
}

bool ContentWriter::TryWriteAll() {
    if (!m_Mutex.try_lock()) return false;
    try {
        WriteLocked();
    } catch (...) {
    }
    m_Mutex.unlock();
    return !m_bPending.load();
}

void ContentWriter::WriteLocked() {
    while (!m_Contents.empty()) {
        // The records of one index, in queue order, make up that index's file.
        const int index = m_Contents.front().index;
        std::string records;
        for (const PendingContent& pending : m_Contents) {
            if (pending.index == index) records += pending.record;
        }
        std::string path;
        if (!GetPath(index, &path)) return;
        // A failed create or write leaves the records queued; a later content write or flush
        // of this storage writes them whole into the same file.
        if (!WriteFile(path, records).ok()) return;
        m_Contents.remove_if([index](const PendingContent& p) { return p.index == index; });
        m_nBytes -= records.size();
    }
    m_bPending.store(false);
}

bool ContentWriter::LostIsFree() {
    if (!m_LostMutex.try_lock()) return false;
    m_LostMutex.unlock();
    return true;
}

void ContentWriter::CountLost(int index) {
    MutexLock lock(m_LostMutex);
    m_Lost.Add(index);
}

DroppedLines ContentWriter::TakeLost() {
    MutexLock lock(m_LostMutex);
    return m_Lost.Take();
}

void ContentWriter::ReturnLost(const DroppedLines& lost) {
    MutexLock lock(m_LostMutex);
    m_Lost.Add(lost);
}

size_t ContentWriter::TEST_Pending() const {
    MutexLock lock(m_Mutex);
    return m_Contents.size();
}

}  // namespace Pellix
