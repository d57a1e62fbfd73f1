// CLogStorage::Flush: moves the pending lines into the day's current file, rolls it over at
// the size limit, and runs the retention cleanup first.
//
// Nothing the flush could not write is lost: the batch holds exactly the lines not yet on
// disk, and whatever is left of it when the flush ends goes back to the front of the queue.
#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DirectoryPath.h"
#include "storage/CLogStorage.h"
#include "storage/FolderListings.h"
#include "storage/LineBatch.h"

namespace Pellix {

namespace {

// The length is tested after this many lines, and after the last line of the batch.
constexpr size_t kChunkLines = 250000;
// Lines are gathered into writes of about this many bytes (a longer line is one write).
constexpr size_t kWriteBytes = 256 * 1024;

// The day's current file while a flush writes it. Knows the file's length so that a write that
// fails partway can be cut back to where it began.
class LineFileWriter {
  public:
    LineFileWriter(Env& env, FilePath path) : m_Env(env), m_Path(std::move(path)) {}

    bool IsOpen() const { return m_pFile != nullptr; }

    // Opens or creates the file, never emptying it.
    Status Open() {
        std::unique_ptr<WritableFile> file;
        Status status = m_Env.OpenLineFile(m_Path, &file);
        uint64_t length = 0;
        if (status.ok()) status = file->Length(&length);
        if (!status.ok()) return status;
        m_pFile = std::move(file);
        m_nLength = length;
        return status;
    }

    // Writes all of `bytes`; on failure cuts the file back to its length before the write.
    bool Append(std::string_view bytes) {
        if (m_pFile->Append(bytes.data(), bytes.size()).ok()) {
            m_nLength += bytes.size();
            return true;
        }
        if (!m_pFile->Truncate(m_nLength).ok()) m_bFragmentLeft = true;
        return false;
    }

    // A failed write could not be cut back: the file may end inside a line.
    bool FragmentLeft() const { return m_bFragmentLeft; }

    bool QueryLength(uint64_t* length) {
        if (!m_pFile->Length(length).ok()) return false;
        m_nLength = *length;
        return true;
    }

    void Close() {
        if (m_pFile) (void)m_pFile->Close();
        m_pFile.reset();
    }

  private:
    Env& m_Env;
    const FilePath m_Path;
    std::unique_ptr<WritableFile> m_pFile;
    uint64_t m_nLength = 0;  // the file's length as far as this writer knows it
    bool m_bFragmentLeft = false;
};

}  // namespace

bool CLogStorage::ReadLineFileEnd(const std::string& path, bool* insideLine) {
    *insideLine = false;
    std::unique_ptr<ReadableFile> file;
    const Status opened = env().OpenReadable(InLogDir(path), &file);
    if (opened.code() == StatusCode::kNotFound) return true;
    if (!opened.ok()) return false;
    uint64_t length = 0;
    if (!file->Length(&length).ok()) return false;
    if (length == 0) return true;
    std::string last;
    if (!file->ReadAt(length - 1, 1, &last).ok() || last.size() != 1) return false;
    *insideLine = last[0] != '\n';
    return true;
}

void CLogStorage::PutGapLineFirst(LineBatch* batch, GapInBatch* gap) {
    DroppedLines lost;
    {
        std::lock_guard<std::mutex> queueLock(m_QueueMutex);
        std::swap(lost, m_Lost);
    }
    if (lost.Empty()) return;
    try {
        int seqNo = 0;
        std::string line = GapLine(lost, &seqNo);
        batch->PushFront(std::move(line), seqNo);
        gap->lost = lost;
        gap->batchSize = batch->Size();
    } catch (...) {
        // Reported by a later flush.
        std::lock_guard<std::mutex> queueLock(m_QueueMutex);
        m_Lost.Add(lost);
    }
}

void CLogStorage::RemakeLogFolder() const { CreateDirectoryPath(&env(), m_sDir.str()); }

bool CLogStorage::Flush(int keepDays, FolderListings* listings) {
    try {
        std::lock_guard<std::mutex> flushLock(m_FlushMutex);
        std::deque<LineQueue> taken;
        {
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
            if (!m_Held.Empty()) {
                taken.emplace_back();  // first: should it throw, the count stays right
                m_nCountedBytes.fetch_sub(m_Held.Bytes());
                taken.back().Swap(m_Held);
            }
            TakeShards(&taken);
        }
        if (taken.empty()) return true;
        LineBatch batch;
        try {
            batch = LineBatch(&taken);
        } catch (...) {
            // Out of memory: the lines wait, in shard order, for a flush with memory to spare.
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
            const size_t before = m_Held.Bytes();
            for (auto lines = taken.rbegin(); lines != taken.rend(); ++lines) {
                m_Held.PutBackFront(std::move(*lines));
            }
            CountHeldChange(before);
            return false;
        }
        GapInBatch gap;
        try {
            WriteBatch(&batch, keepDays, &gap, listings);
        } catch (...) {
            // The batch still holds every line that is not on disk.
        }
        // A report that did not reach the disk is made again by a later flush, with all the
        // lines lost until then: kept as a line it could itself be dropped.
        const bool gapUnwritten = !gap.lost.Empty() && batch.Size() == gap.batchSize;
        if (gapUnwritten) batch.DropFront(1);
        if (!batch.Empty() || gapUnwritten) {
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
            if (gapUnwritten) m_Lost.Add(gap.lost);
            const size_t before = m_Held.Bytes();
            m_Held.PutBackFront(batch.TakeRest());
            CountHeldChange(before);
            // Lines queued meanwhile count against the bound with the ones put back.
            GatherAndTrim();
            return false;
        }
        return true;
    } catch (...) {
        // A flush never throws; what it could not keep under memory exhaustion is gone.
        return false;
    }
}

void CLogStorage::WriteBatch(LineBatch* batch, int keepDays, GapInBatch* gap,
                             FolderListings* listings) {
    LocalTime now;
    if (!LocalNow(&now)) return;
    // The series is chosen once: the rolled-over name keeps the suffix of the file it renames.
    const bool encryptedSeries = Encrypting();
    const char separator = env().PathSeparator();
    const std::string path =
        LineFilePath(m_sDir.str(), m_sName.str(), separator, DateText(now), encryptedSeries);
    m_nDay.store(DayNumber(now));
    m_nRetainDays.store(keepDays);
    // One listing serves the line files' cleanup and the content folders' expiry; in a pass,
    // one listing of the folder serves every storage in it.
    FolderListings ownListing(env());
    std::vector<DirEntry> entries;
    if ((listings != nullptr ? *listings : ownListing)
            .EntriesOf(InLogDir(m_Prefix.folder), m_Prefix.base, &entries)) {
        ExpireContentFolders(keepDays, DayNumber(now), &entries);
        if (!CleanUp(keepDays, path, entries)) return;
    }

    // Checked before the file is held, so that the check never meets the writer's own handle.
    bool insideLine = false;
    const bool endKnown = m_sCheckedPath == path || ReadLineFileEnd(path, &insideLine);

    const uint64_t limit = LimitBytes();
    LineFileWriter file(env(), InLogDir(path));
    // The lines written after the log folder was removed go into the folder made again.
    const auto open = [&file, this] {
        Status status = file.Open();
        if (status.code() == StatusCode::kNotFound) {
            RemakeLogFolder();
            status = file.Open();
        }
        return status.ok();
    };
    if (!open()) return;
    // A fragment left by a process that ended while writing becomes a damaged line of its own.
    if (insideLine && !file.Append("\r\n")) return;
    if (endKnown) m_sCheckedPath = path;
    PutGapLineFirst(batch, gap);

    std::string buffer;
    while (!batch->Empty()) {
        if (!file.IsOpen() && !open()) return;
        // One chunk, in writes of up to kWriteBytes; written lines leave the batch at once.
        size_t chunk = std::min(batch->Size(), kChunkLines);
        while (chunk > 0) {
            size_t taken = 0;
            // Encrypted lines are held without their line ends; plain lines exactly as they go
            // to disk, back to back, so a long run of them is written straight from the queue.
            const bool lineEnds = Encrypting();
            std::string_view run;
            if (!lineEnds) run = batch->FrontRun(chunk, kWriteBytes, &taken);
            if (lineEnds || (taken < chunk && run.size() < kWriteBytes / 2)) {
                // A short run (the end of a block) is gathered with the lines after it.
                buffer.clear();
                taken = batch->GatherFront(chunk, kWriteBytes, lineEnds ? "\r\n" : "", &buffer);
                run = buffer;
            }
            if (!file.Append(run)) {
                // The next flush reads the file's end again and ends the fragment first, so
                // the lines written again whole are not joined onto it.
                if (file.FragmentLeft()) m_sCheckedPath.clear();
                return;
            }
            batch->DropFront(taken);
            chunk -= taken;
        }
        uint64_t length = 0;
        if (!file.QueryLength(&length)) return;
        if (length < limit) continue;

        // Roll over. A rename that fails (a file rolled over in the same second holds the
        // name, or on Windows a reader holds the file without sharing deletion) leaves the
        // current file as it is: writing goes on in it and the roll-over is tried again after
        // the next chunk.
        LocalTime rollTime;
        if (!LocalNow(&rollTime)) return;
        file.Close();
        (void)env().RenameFile(InLogDir(path),
                               InLogDir(LineFilePath(m_sDir.str(), m_sName.str(), separator,
                                                     DateTimeText(rollTime), encryptedSeries)));
        // The new current file exists when the flush ends, even without further lines.
        if (!open() && !batch->Empty()) return;
    }
}

}  // namespace Pellix
