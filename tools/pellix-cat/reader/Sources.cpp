// Sources: reading single files and a storage's files of a day, poll after poll.
#include "Sources.h"

#include <memory>

#include "FileNames.h"
#include "format/FileNames.h"

namespace Pellix::Cat {

namespace {

// True when `path` holds `anchor` just before `offset`: the file read so far is there.
bool HoldsAnchor(Env* env, const FilePath& path, uint64_t offset, const std::string& anchor) {
    std::unique_ptr<ReadableFile> file;
    uint64_t length = 0;
    std::string bytes;
    return env->OpenReadable(path, &file).ok() && file->Length(&length).ok() && length >= offset &&
           offset >= anchor.size() &&
           file->ReadAt(offset - anchor.size(), anchor.size(), &bytes).ok() && bytes == anchor;
}

// Days stepped through one by one after a stop; a clock set further ahead is followed at once.
constexpr int kDaysStepped = 40;

FilePosition PositionAt(uint64_t offset, std::string anchor) {
    FilePosition position;
    position.offset = offset;
    position.anchor = std::move(anchor);
    return position;
}

// Reads `file` on from the position, as if everything before it had been read.
void ResumeAt(TrackedFile* file, const FilePosition& position) {
    file->cursor.Resume(position.offset, position.anchor);
    file->consumed = position.offset;
    file->tail = position.anchor;
    file->position = position;
}

// --from-end: everything the file holds now counts as read.
void ResumeAtEnd(Env* env, TrackedFile* file) {
    Status error;
    (void)file->cursor.SkipToEnd(env, &error);
    ResumeAt(file, PositionAt(file->cursor.offset(), file->cursor.anchor()));
}

}  // namespace

PathSource::PathSource(LineProcessor* processor, std::string path)
    : m_pProcessor(processor), m_sSource(path), m_File(TrackedFile::ForLineFile(std::move(path))) {}

void PathSource::SavePositions(std::vector<CursorEntry>* entries) const {
    if (m_File.position.offset == 0) return;
    CursorEntry entry;
    entry.source = m_sSource;
    entry.encrypted = m_File.encrypted;
    entry.file = m_File.cursor.path();
    entry.offset = m_File.position.offset;
    entry.anchor = m_File.position.anchor;
    entries->push_back(std::move(entry));
}

bool PathSource::Resume(const std::vector<CursorEntry>& entries) {
    for (const CursorEntry& entry : entries) {
        if (entry.source != m_sSource || !entry.storage.empty() || entry.file.empty()) continue;
        // A file replaced since is read from its start, as when followed.
        ResumeAt(&m_File, PositionAt(entry.offset, entry.anchor));
        return true;
    }
    return false;
}

void PathSource::SkipToEnd() { ResumeAtEnd(m_pProcessor->env(), &m_File); }

void PathSource::Poll(bool final) {
    FileCursor::Result result = m_pProcessor->ReadAvailable(&m_File, final);
    if (result == FileCursor::Result::kReplaced) {
        m_pProcessor->Restart(&m_File);
        result = m_pProcessor->ReadAvailable(&m_File, final);
    }
    if (result == FileCursor::Result::kNotFound) {
        if (!m_bMissingReported) m_pProcessor->Fail(m_File.cursor.path() + ": no such file");
        m_bMissingReported = true;
    } else {
        m_bMissingReported = false;
    }
}

void ContentSource::Poll(bool /*final*/) {
    if (m_bDone) return;
    m_bDone = true;
    m_pProcessor->PrintContentFile(m_sPath);
}

StorageSource::StorageSource(LineProcessor* processor, Setup setup)
    : m_pProcessor(processor),
      m_Setup(std::move(setup)),
      m_Prefix(SplitNamePrefix(m_Setup.dir, m_Setup.storage, processor->env()->PathSeparator())) {
    StartDay(m_Setup.date);
    for (auto& series : m_pSeries) series->skipKnown = m_Setup.skipExistingRolled;
}

void StorageSource::StartDay(int date) {
    m_nDate = date;
    for (int encrypted = 0; encrypted < 2; ++encrypted) {
        m_pSeries[encrypted] = std::make_unique<Series>(CurrentFile(encrypted != 0));
        // Until a rolled-over file shows up before it, the current file is the day's first.
        m_pSeries[encrypted]->current.firstOfDay = !m_Setup.skipExistingRolled;
    }
    m_bMissingReported = false;
}

FilePath StorageSource::InDir(const std::string& name) const {
    return FilePath::Beneath(m_pProcessor->Join(m_Prefix.folder, name), m_Setup.dir.size());
}

FilePath StorageSource::FolderPath() const {
    // A file named without a folder lies in the working folder; its name stays as given.
    if (m_Prefix.folder.empty()) return FilePath(".");
    return FilePath::Beneath(m_Prefix.folder, m_Setup.dir.size());
}

TrackedFile StorageSource::CurrentFile(bool encrypted) const {
    TrackedFile file(InDir(CurrentFileName(m_Prefix.base, m_nDate, encrypted)));
    file.storage = m_Setup.storage;
    file.date = m_nDate;
    file.encrypted = encrypted;
    return file;
}

void StorageSource::Poll(bool final) {
    if (m_Setup.today) {
        const int today = m_Setup.today();
        // 0: the local time could not be had; stay on the day being read.
        // Lines flushed after midnight go to the new day's file; the old day's files are
        // complete once the day is over. Days passed while pellix-cat was stopped (its
        // cursor names an older day) are read in turn.
        for (int step = 0; today != 0 && today != m_nDate; ++step) {
            PollDay(true);
            StartDay(today > m_nDate && step < kDaysStepped && IsDayNumber(m_nDate)
                         ? Pellix::DayNumberBefore(m_nDate, -1)
                         : today);
        }
    }
    PollDay(final);
}

void StorageSource::PollDay(bool final) {
    std::vector<DirEntry> entries;
    const Status status = m_pProcessor->env()->ListDir(FolderPath(), &entries);
    if (!status.ok()) {
        if (!m_bListErrorReported) {
            m_pProcessor->Fail(m_Setup.dir + ": cannot list the directory: " + status.ToString());
        }
        m_bListErrorReported = true;
        return;
    }
    m_bListErrorReported = false;
    bool any = false;
    for (int encrypted = 0; encrypted < 2; ++encrypted) {
        if (!Followed(encrypted != 0)) continue;
        any |= PollSeries(m_pSeries[encrypted].get(), encrypted != 0, entries, final);
    }
    if (!any && m_Setup.reportMissing && !m_bMissingReported) {
        m_pProcessor->Fail(m_Setup.dir + ": no files of storage " + m_Setup.storage + " on " +
                           std::to_string(m_nDate));
        m_bMissingReported = true;
    }
}

bool StorageSource::PollSeries(Series* series, bool encrypted, const std::vector<DirEntry>& entries,
                               bool final) {
    const std::vector<std::string> rolled = RolledFilesOfDay(
        entries, m_Prefix.base, m_nDate, encrypted, m_pProcessor->env()->NamesIgnoreCase());
    bool rolledOver = false;
    for (const std::string& name : rolled) {
        if (!series->known.insert(name).second || series->skipKnown) continue;
        const FilePath path = InDir(name);
        // The oldest new rolled-over file is the current file read so far, renamed.
        TrackedFile file = !rolledOver && series->current.cursor.offset() > 0
                               ? std::move(series->current)
                               : TrackedFile(path);
        // The oldest rolled-over file of the day comes before the unread current file.
        if (!rolledOver) file.firstOfDay = series->current.firstOfDay;
        file.cursor.Rename(path);
        file.storage = m_Setup.storage;
        file.date = m_nDate;
        file.encrypted = encrypted;
        FileCursor::Result result = m_pProcessor->ReadAvailable(&file, true);
        if (result == FileCursor::Result::kReplaced) {
            m_pProcessor->Restart(&file);
            result = m_pProcessor->ReadAvailable(&file, true);
        }
        if (result == FileCursor::Result::kNotFound) {
            m_pProcessor->Fail(path.str() + ": removed before it could be read");
        }
        NotePosition(series, file);
        rolledOver = true;
    }
    series->skipKnown = false;
    if (rolledOver) {
        series->current = CurrentFile(encrypted);
    }

    TrackedFile& current = series->current;
    FileCursor::Result result = m_pProcessor->ReadAvailable(&current, final);
    if (result == FileCursor::Result::kReplaced && (final || ++current.replacedPolls >= 2)) {
        m_pProcessor->Restart(&current);
        result = m_pProcessor->ReadAvailable(&current, final);
    }
    NotePosition(series, current);
    return !rolled.empty() || result != FileCursor::Result::kNotFound;
}

void StorageSource::NotePosition(Series* series, const TrackedFile& file) {
    if (file.position.stamp <= series->stampSeen) return;
    series->stampSeen = file.position.stamp;
    series->position = file.position;
    series->positionFile = file.cursor.path();
    series->beforeDayStart = file.firstOfDay && !file.seenFirstRecordOfDay;
}

std::vector<DirEntry> StorageSource::ListFolder() const {
    std::vector<DirEntry> listing;
    (void)m_pProcessor->env()->ListDir(FolderPath(), &listing);
    return listing;
}

void StorageSource::SavePositions(std::vector<CursorEntry>* entries) const {
    for (int encrypted = 0; encrypted < 2; ++encrypted) {
        if (!Followed(encrypted != 0)) continue;
        const Series& series = *m_pSeries[encrypted];
        CursorEntry entry;
        entry.source = m_Setup.source;
        entry.storage = m_Setup.storage;
        entry.encrypted = encrypted != 0;
        entry.date = m_nDate;
        entry.file = series.positionFile;
        entry.offset = series.position.offset;
        entry.anchor = series.position.anchor;
        entry.beforeDayStart = series.beforeDayStart;
        entries->push_back(std::move(entry));
    }
}

bool StorageSource::Resume(const std::vector<CursorEntry>& entries) {
    const CursorEntry* mine[2] = {nullptr, nullptr};
    for (const CursorEntry& entry : entries) {
        if (entry.source == m_Setup.source && entry.storage == m_Setup.storage &&
            IsDayNumber(entry.date)) {
            mine[entry.encrypted ? 1 : 0] = &entry;
        }
    }
    if (mine[0] == nullptr && mine[1] == nullptr) return false;
    // The day read last; the first poll reads it to its end and moves on when it is over.
    StartDay(mine[mine[0] != nullptr ? 0 : 1]->date);
    const std::vector<DirEntry> listing = ListFolder();
    for (int encrypted = 0; encrypted < 2; ++encrypted) {
        Series* series = m_pSeries[encrypted].get();
        series->skipKnown = false;
        if (mine[encrypted] != nullptr && !mine[encrypted]->file.empty()) {
            ResumeSeries(series, encrypted != 0, *mine[encrypted], listing);
        }
    }
    return true;
}

void StorageSource::ResumeSeries(Series* series, bool encrypted, const CursorEntry& entry,
                                 const std::vector<DirEntry>& listing) {
    Env* env = m_pProcessor->env();
    const std::vector<std::string> rolled =
        RolledFilesOfDay(listing, m_Prefix.base, m_nDate, encrypted, env->NamesIgnoreCase());
    // The file read last may have been rolled over since: its bytes are then under one of the
    // day's rolled-over names.
    std::string found;
    if (HoldsAnchor(env, entry.file, entry.offset, entry.anchor)) found = entry.file;
    for (size_t i = 0; found.empty() && i < rolled.size(); ++i) {
        const FilePath path = InDir(rolled[i]);
        if (HoldsAnchor(env, path, entry.offset, entry.anchor)) found = path.str();
    }
    if (found.empty()) {
        m_pProcessor->Fail("--cursor: " + entry.file +
                           " no longer holds the records read before; reading goes on with the "
                           "day's files after it");
    }
    // The rolled-over files before it have been read; the current file read last has all of
    // them before it. A rolled-over file that holds the position is read on as the current
    // file renamed, which the first poll finds as a rolled-over name it does not know.
    const bool inCurrent = found == series->current.cursor.path();
    const std::string name(BaseName(found.empty() ? entry.file : found));
    for (const std::string& other : rolled) {
        if (inCurrent || other < name || (found.empty() && other == name)) {
            series->known.insert(other);
        }
    }
    if (found.empty()) return;
    ResumeAt(&series->current, PositionAt(entry.offset, entry.anchor));
    series->current.firstOfDay = entry.beforeDayStart;
    series->position = series->current.position;
    series->positionFile = found;
    series->beforeDayStart = entry.beforeDayStart;
}

void StorageSource::SkipToEnd() {
    const std::vector<DirEntry> listing = ListFolder();
    Env* env = m_pProcessor->env();
    for (int encrypted = 0; encrypted < 2; ++encrypted) {
        Series* series = m_pSeries[encrypted].get();
        for (const std::string& name : RolledFilesOfDay(listing, m_Prefix.base, m_nDate,
                                                        encrypted != 0, env->NamesIgnoreCase())) {
            series->known.insert(name);
        }
        series->skipKnown = false;
        TrackedFile& current = series->current;
        ResumeAtEnd(env, &current);
        current.firstOfDay = false;
        if (current.position.offset > 0) {
            series->position = current.position;
            series->positionFile = current.cursor.path();
        }
    }
}

}  // namespace Pellix::Cat
