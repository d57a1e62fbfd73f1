// CLogStorage::Flush: moves the pending lines into the day's current file, rolls it over at
// the size limit, and runs the retention cleanup first.
//
// Nothing the flush could not write is lost: the lines it took stay in the flight, in place,
// until they are on disk, and whatever of them it could not write goes back to the front of
// the queue. Each step is published in m_Progress, for the end of a process whose threads were
// stopped (ExitFlush.cpp).
#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DirectoryPath.h"
#include "storage/CLogStorage.h"
#include "storage/FolderListings.h"
#include "storage/LineBatch.h"
#include "storage/LineFileWriter.h"

namespace Pellix {

namespace {

// The length is tested after this many lines, and after the last line of the batch.
constexpr size_t kChunkLines = 250000;
// Lines are gathered into writes of about this many bytes (a longer line is one write).
constexpr size_t kWriteBytes = 256 * 1024;

using Phase = FlushProgress::Phase;

}  // namespace

bool CLogStorage::WriteGapLines(LineFileWriter* file) {
    struct Report {
        DroppedLines CLogStorage::*lost;
        GapOf kind;
    };
    for (const Report report : {Report{&CLogStorage::m_Lost, GapOf::kLines},
                                Report{&CLogStorage::m_LostContents, GapOf::kContents}}) {
        DroppedLines lost;
        {
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
            std::swap(lost, this->*report.lost);
        }
        if (lost.Empty()) continue;
        bool written = false;
        try {
            int seqNo = 0;
            std::string line = GapLine(lost, report.kind, &seqNo);
            // Held like a queued line: an encrypted one gets its line end as it is written.
            if (Encrypting()) line += "\r\n";
            written = file->Append(line);
        } catch (...) {
            written = false;
        }
        if (!written) {
            // Reported by a later flush, with all that is lost until then.
            std::lock_guard<std::mutex> queueLock(m_QueueMutex);
            (this->*report.lost).Add(lost);
            return false;
        }
    }
    return true;
}

bool CLogStorage::TakeIntoFlight() {
    std::lock_guard<std::mutex> queueLock(m_QueueMutex);
    // Every shard at one moment: a writer that moved to another shard has its earlier lines
    // in the old one, and taking the shards one after another could take a later line of it
    // and leave an earlier one for the next flush.
    m_Progress.SetLocked(0);
    m_Progress.SetPhase(Phase::kLocking);
    std::unique_lock<std::mutex> locks[kShardCount + 1];
    for (size_t i = 0; i <= kShardCount; ++i) {
        locks[i] = std::unique_lock<std::mutex>(m_Shards[i].mutex);
        m_Progress.SetLocked(i + 1);
    }
    bool any = false;
    for (size_t i = 0; i < kFlightQueues && !any; ++i) any = !QueueAt(i).Empty();
    if (!any) {
        m_Progress.SetPhase(Phase::kIdle);
        return false;
    }
    // Made for the first flush that has lines: a storage that never has any does without.
    if (!m_pFlight) {
        try {
            m_pFlight.reset(new LineQueue[kFlightQueues]);
        } catch (...) {
            m_Progress.SetPhase(Phase::kIdle);
            throw;
        }
    }
    m_Progress.SetTaken(0);
    m_Progress.SetPhase(Phase::kTaking);
    for (size_t i = 0; i < kFlightQueues; ++i) {
        LineQueue& source = QueueAt(i);
        if (!source.Empty()) {
            if (i == 0) {
                m_nCountedBytes.fetch_sub(m_Held.Bytes());
            } else {
                Shard& shard = m_Shards[i - 1];
                m_nCountedBytes.fetch_sub(shard.lines.Bytes() - shard.uncounted);
                shard.uncounted = 0;
            }
            m_pFlight[i].Swap(source);
        }
        m_Progress.SetTaken(i + 1);
    }
    m_Progress.Publish(FlushProgress::Written());
    m_Progress.SetPhase(Phase::kWriting);
    return true;
}

std::vector<const LineQueue*> CLogStorage::FlightSources() const {
    std::vector<const LineQueue*> sources;
    sources.reserve(kFlightQueues);
    for (size_t i = 0; i < kFlightQueues; ++i) sources.push_back(&m_pFlight[i]);
    return sources;
}

void CLogStorage::EndFlight() {
    m_Progress.SetPhase(Phase::kIdle);
    for (size_t i = 0; i < kFlightQueues; ++i) m_pFlight[i].DropFront(m_pFlight[i].Size());
}

void CLogStorage::ReturnFlight(const LineBatch* batch) {
    try {
        // A copy: until the held queue has them whole, the flight is where they are.
        LineQueue rest =
            batch != nullptr ? batch->CopyRest() : LineBatch(FlightSources()).CopyRest();
        std::lock_guard<std::mutex> queueLock(m_QueueMutex);
        const size_t before = m_Held.Bytes();
        m_Held.PutBackFront(std::move(rest));
        CountHeldChange(before);
        m_Progress.SetPhase(Phase::kReturned);
        // Lines queued meanwhile count against the bound with the ones put back.
        GatherAndTrim();
    } catch (...) {
        // Out of memory: what the flight held that is not on disk is gone.
    }
    EndFlight();
}

void CLogStorage::RemakeLogFolder() const { CreateDirectoryPath(&env(), m_sDir.str()); }

bool CLogStorage::Flush(int keepDays, FolderListings* listings) {
    // Content records first, holding no other lock.
    if (m_bContentsPending.load()) WriteContent(0);
    try {
        std::lock_guard<std::mutex> flushLock(m_FlushMutex);
        if (!TakeIntoFlight()) return true;
        LineBatch batch;
        try {
            batch = LineBatch(FlightSources());
        } catch (...) {
            // Out of memory: the lines wait for a flush with memory to spare.
            ReturnFlight(nullptr);
            return false;
        }
        {
            LineFileWriter file(env(), &m_Progress);
            try {
                WriteBatch(&batch, keepDays, &file, true, true, listings);
            } catch (...) {
                // The batch has dropped exactly the lines that are on disk.
            }
        }
        if (!batch.Empty()) {
            ReturnFlight(&batch);
            return false;
        }
        EndFlight();
        return true;
    } catch (...) {
        // A flush never throws; what it could not keep under memory exhaustion is gone.
        return false;
    }
}

void CLogStorage::ReleaseWrittenFlight(const LineBatch& batch) {
    for (size_t i = 0; i < kFlightQueues; ++i)
        m_pFlight[i].ReleaseBytesBefore(batch.BlocksPassed(i));
}

bool CLogStorage::OpenLineFile(LineFileWriter* file, const std::string& path, bool checkEnd,
                               bool* endChecked) {
    Status status = file->Open(InLogDir(path), checkEnd, endChecked);
    // The lines written after the log folder was removed go into the folder made again.
    if (status.code() == StatusCode::kNotFound) {
        RemakeLogFolder();
        status = file->Open(InLogDir(path), checkEnd, endChecked);
    }
    return status.ok();
}

void CLogStorage::WriteBatch(LineBatch* batch, int keepDays, LineFileWriter* file, bool reportLost,
                             bool releaseWritten, FolderListings* listings) {
    // The series is chosen once: the rolled-over name keeps the suffix of the file it renames.
    const bool encryptedSeries = Encrypting();
    const char separator = env().PathSeparator();
    if (!file->IsOpen()) {
        LocalTime now;
        if (!LocalNow(&now)) return;
        const std::string path =
            LineFilePath(m_sDir.str(), m_sName.str(), separator, DateText(now), encryptedSeries);
        m_nDay.store(DayNumber(now));
        m_nRetainDays.store(keepDays);
        // One listing serves the line files' cleanup and the content folders' expiry; in a
        // pass, one listing of the folder serves every storage in it.
        FolderListings ownListing(env());
        std::vector<DirEntry> entries;
        if ((listings != nullptr ? *listings : ownListing)
                .EntriesOf(InLogDir(m_Prefix.folder), m_Prefix.base, &entries)) {
            ExpireContentFolders(keepDays, DayNumber(now), &entries);
            if (!CleanUp(keepDays, path, entries)) return;
        }

        // The first time this run writes a file, its end is checked for a fragment.
        bool endChecked = false;
        if (!OpenLineFile(file, path, m_sCheckedPath != path, &endChecked)) return;
        if (endChecked) m_sCheckedPath = path;
    }
    if (reportLost && !WriteGapLines(file)) return;
    const std::string path = file->Path();

    const uint64_t limit = LimitBytes();
    bool ignored = false;  // a file opened anew by this flush has no fragment to end
    std::string buffer;
    size_t passed[FlushProgress::kMaxQueues] = {};
    batch->Passed(0, passed);
    while (!batch->Empty()) {
        if (!file->IsOpen() && !OpenLineFile(file, path, false, &ignored)) return;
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
            batch->Passed(taken, passed);
            if (!file->Append(run, passed)) {
                // The next flush reads the file's end again and ends the fragment first, so
                // the lines written again whole are not joined onto it.
                if (file->FragmentLeft()) m_sCheckedPath.clear();
                return;
            }
            batch->DropFront(taken);
            chunk -= taken;
            if (releaseWritten) ReleaseWrittenFlight(*batch);
        }
        uint64_t length = 0;
        if (!file->QueryLength(&length)) return;
        if (length < limit) continue;

        // Roll over. A rename that fails (a file rolled over in the same second holds the
        // name, or on Windows a reader holds the file without sharing deletion) leaves the
        // current file as it is: writing goes on in it and the roll-over is tried again after
        // the next chunk.
        LocalTime rollTime;
        if (!LocalNow(&rollTime)) return;
        file->Close();
        (void)env().RenameFile(InLogDir(path),
                               InLogDir(LineFilePath(m_sDir.str(), m_sName.str(), separator,
                                                     DateTimeText(rollTime), encryptedSeries)));
        // The new current file exists when the flush ends, even without further lines.
        if (!OpenLineFile(file, path, false, &ignored) && !batch->Empty()) return;
    }
}

}  // namespace Pellix
