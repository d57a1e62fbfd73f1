// LineFileWriter: appends that are whole or cut back, published as they succeed.
#include "storage/LineFileWriter.h"

#include <algorithm>
#include <utility>

namespace Pellix {

void LineFileWriter::Publish() {
    if (m_pProgress != nullptr) m_pProgress->Publish(m_Written);
}

Status LineFileWriter::Open(const FilePath& path, bool checkEnd, bool* endChecked) {
    *endChecked = false;
    m_sPath = path.str();
    if (m_pProgress != nullptr) m_pProgress->SetPath(m_sPath);
    Status opened = m_Env.OpenLineFile(path, &m_pOwned);
    if (opened.code() == StatusCode::kLocked && m_bAtProcessEnd) {
        opened = m_Env.AdoptStrayLineFile(path, &m_pOwned);
    }
    if (!opened.ok()) return opened;
    // Published at once: while it is open, no second handle can open the file.
    m_Written.file = m_pOwned.get();
    m_Written.length = FlushProgress::kUnknownLength;
    m_Written.insideLine = false;
    Publish();
    uint64_t length = 0;
    Status status = m_Written.file->Length(&length);
    if (!status.ok()) {
        Close();
        return status;
    }
    m_Written.length = length;
    // The end is read through this handle: no other can open the file while it is held.
    std::string last;
    if (checkEnd && length > 0 && m_Written.file->ReadAt(length - 1, 1, &last).ok() &&
        last.size() == 1) {
        *endChecked = true;
        m_Written.insideLine = last[0] != '\n';
    } else {
        *endChecked = checkEnd && length == 0;
    }
    Publish();
    if (m_Written.insideLine && !Append("\r\n")) {
        Close();
        return Status::Error(StatusCode::kIOError, 0, m_sPath + ": the fragment at its end");
    }
    return status;
}

bool LineFileWriter::Resume(const FlushProgress::Written& stopped, const std::string& path) {
    if (stopped.file == nullptr) return false;
    FlushProgress::Written resumed = stopped;
    // Stopped while opening: nothing was written yet, and the end not yet checked.
    if (stopped.length == FlushProgress::kUnknownLength) {
        std::string last;
        if (!stopped.file->Length(&resumed.length).ok()) return false;
        resumed.insideLine = resumed.length > 0 &&
                             stopped.file->ReadAt(resumed.length - 1, 1, &last).ok() &&
                             last.size() == 1 && last[0] != '\n';
    } else if (!stopped.file->Truncate(stopped.length).ok()) {
        return false;  // a closed file fails here
    }
    m_Written = resumed;
    m_sPath = path;
    if (!m_Written.insideLine || Append("\r\n")) return true;
    m_Written = FlushProgress::Written();  // no record is joined onto the fragment
    return false;
}

bool LineFileWriter::Append(std::string_view bytes, const size_t* passed) {
    if (m_Written.file->Append(bytes.data(), bytes.size()).ok()) {
        m_Written.length += bytes.size();
        if (passed != nullptr) {
            std::copy(passed, passed + FlushProgress::kMaxQueues, m_Written.passed);
        }
        // Everything written ends in a line end.
        m_Written.insideLine = false;
        Publish();
        return true;
    }
    if (!m_Written.file->Truncate(m_Written.length).ok()) m_bFragmentLeft = true;
    return false;
}

bool LineFileWriter::QueryLength(uint64_t* length) {
    if (!m_Written.file->Length(length).ok()) return false;
    m_Written.length = *length;
    Publish();
    return true;
}

void LineFileWriter::Close() {
    if (m_Written.file == nullptr) return;
    // Closed before it is published as closed: in between, a resume finds it closed and opens
    // the file itself; it is freed only once no longer published. A stopped flush's file is
    // closed too (its thread never runs again), so that it can be renamed and opened anew.
    (void)m_Written.file->Close();
    m_Written.file = nullptr;
    Publish();
    m_pOwned.reset();
}

}  // namespace Pellix
