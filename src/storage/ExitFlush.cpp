// CLogStorage::TryFinalFlush: the last flush of a process whose other threads were stopped;
// and what a child of a fork closes of a flush its parent's thread had in progress.
//
// A lock held now belongs to a stopped thread and is never released: waiting for it would hang
// the process's end, and what it guards may be half changed. What a stopped flush holds is
// read from its published progress instead, which is whole at every instruction; a queue is
// read only where that progress or a free lock says it is whole.
#include <mutex>
#include <vector>

#include "storage/CLogStorage.h"
#include "storage/LineBatch.h"
#include "storage/LineFileWriter.h"

namespace Pellix {

namespace {

using Phase = FlushProgress::Phase;

}  // namespace

bool CLogStorage::TryFinalFlush() {
    bool complete = true;
    try {
        // Content records, unless a stopped writer holds their lock.
        std::unique_lock<std::mutex> contentLock(m_ContentMutex, std::try_to_lock);
        if (contentLock.owns_lock()) {
            WriteContentsLocked();
            complete = !m_bContentsPending.load();
        } else {
            complete = false;
        }
    } catch (...) {
        complete = false;
    }
    try {
        // Free unless a flush was stopped; then its progress tells where it got to.
        const bool flushFree =
            std::unique_lock<std::mutex>(m_FlushMutex, std::try_to_lock).owns_lock();
        const Phase phase = flushFree ? Phase::kIdle : m_Progress.phase();
        const bool queueFree =
            std::unique_lock<std::mutex>(m_QueueMutex, std::try_to_lock).owns_lock();
        // While taking, the stopped flush holds the queue lock and the shards' locks up to
        // Locked(): what they guard it had not begun to change.
        const bool taking = phase == Phase::kLocking || phase == Phase::kTaking;
        const size_t locked = taking ? m_Progress.Locked() : 0;
        const size_t taken = phase == Phase::kTaking ? m_Progress.Taken() : 0;

        // The stopped flush's lines: all of the flight while writing; while taking, the queues
        // moved whole; once returned, only while the held queue is not whole again.
        std::vector<const LineQueue*> flight;
        const bool flightHolds = phase == Phase::kWriting || phase == Phase::kTaking ||
                                 (phase == Phase::kReturned && !queueFree);
        if (flightHolds) {
            const size_t end = phase == Phase::kTaking ? taken : kFlightQueues;
            for (size_t i = 0; i < end; ++i) flight.push_back(&m_pFlight[i]);
        }

        // The pending lines: each queue that nothing moves and no stopped thread changes.
        std::vector<const LineQueue*> pending;
        for (size_t i = 0; i < kFlightQueues; ++i) {
            if (phase == Phase::kTaking && i <= taken) {
                // Moved already, or half moved when it was stopped.
                if (i < taken) continue;
                complete = false;
                continue;
            }
            if (i == 0) {
                if (queueFree || taking) {
                    pending.push_back(&m_Held);
                } else {
                    complete = false;
                }
                continue;
            }
            const size_t shard = i - 1;
            if (taking && shard < locked) {
                pending.push_back(&m_Shards[shard].lines);
                continue;
            }
            // A free lock is all that is asked: no thread runs to take it afterwards.
            std::unique_lock<std::mutex> shardLock(m_Shards[shard].mutex, std::try_to_lock);
            if (shardLock.owns_lock()) {
                pending.push_back(&m_Shards[shard].lines);
            } else {
                complete = false;
            }
        }

        // Written in the stopped flush's file where it had one open (on Windows no second
        // handle could open it), after cutting off what a write in progress left; the lines
        // it had written are not written again.
        LineFileWriter file(env(), nullptr, true);
        const FlushProgress::Written& written = m_Progress.LastWritten();
        if (phase == Phase::kWriting && written.file != nullptr) {
            (void)file.Resume(written, m_Progress.Path());
        }
        const int keepDays = m_nRetainDays.load();
        if (!flight.empty()) {
            LineBatch batch(flight, phase != Phase::kTaking ? written.passed : nullptr);
            if (!batch.Empty()) WriteBatch(&batch, keepDays, &file, false, false, nullptr);
            complete = complete && batch.Empty();
        }
        LineBatch batch(pending);
        // The report of lost lines takes the queue lock: only when it was free.
        if (!batch.Empty()) WriteBatch(&batch, keepDays, &file, queueFree, false, nullptr);
        complete = complete && batch.Empty();
    } catch (...) {
        complete = false;
    }
    return complete;
}

void CLogStorage::CloseParentsFileAfterFork() {
    WritableFile* const file = m_Progress.LastWritten().file;
    if (file != nullptr) (void)file->Close();
}

}  // namespace Pellix
