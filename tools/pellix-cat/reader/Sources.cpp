// Sources: reading single files and a storage's files of a day, poll after poll.
#include "Sources.h"

#include "FileNames.h"

namespace Pellix::Cat {

PathSource::PathSource(LineProcessor* processor, std::string path)
    : m_pProcessor(processor), m_File(TrackedFile::ForLineFile(std::move(path))) {}

void PathSource::Poll(bool final) {
    FileCursor::Result result = m_pProcessor->ReadAvailable(&m_File, final);
    if (result == FileCursor::Result::kReplaced) {
        m_File.Restart();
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

TrackedFile StorageSource::CurrentFile(bool encrypted) const {
    TrackedFile file(
        m_pProcessor->Join(m_Prefix.folder, CurrentFileName(m_Prefix.base, m_nDate, encrypted)));
    file.storage = m_Setup.storage;
    file.date = m_nDate;
    file.encrypted = encrypted;
    return file;
}

void StorageSource::Poll(bool final) {
    if (m_Setup.today) {
        const int today = m_Setup.today();
        // 0: the local time could not be had; stay on the day being read.
        if (today != 0 && today != m_nDate) {
            // Lines flushed after midnight go to the new day's file; the old day's files are
            // complete once the day is over.
            PollDay(true);
            StartDay(today);
        }
    }
    PollDay(final);
}

void StorageSource::PollDay(bool final) {
    std::vector<DirEntry> entries;
    // A file named without a folder lies in the working folder; its name stays as given.
    const std::string folder = m_Prefix.folder.empty() ? std::string(".") : m_Prefix.folder;
    const Status status = m_pProcessor->env()->ListDir(folder, &entries);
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
        if (m_Setup.onlyEncrypted && *m_Setup.onlyEncrypted != (encrypted != 0)) continue;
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
        const std::string path = m_pProcessor->Join(m_Prefix.folder, name);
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
            file.Restart();
            result = m_pProcessor->ReadAvailable(&file, true);
        }
        if (result == FileCursor::Result::kNotFound) {
            m_pProcessor->Fail(path + ": removed before it could be read");
        }
        rolledOver = true;
    }
    series->skipKnown = false;
    if (rolledOver) {
        series->current = CurrentFile(encrypted);
    }

    TrackedFile& current = series->current;
    FileCursor::Result result = m_pProcessor->ReadAvailable(&current, final);
    if (result == FileCursor::Result::kReplaced && (final || ++current.replacedPolls >= 2)) {
        current.Restart();
        result = m_pProcessor->ReadAvailable(&current, final);
    }
    return !rolled.empty() || result != FileCursor::Result::kNotFound;
}

}  // namespace Pellix::Cat
