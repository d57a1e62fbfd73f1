// FlushProgress: how far a storage's flush has got, for the end of a process whose threads were
// stopped wherever they were (CLogStorage::TryFinalFlush).
//
// The flush changes it only by single atomic stores, in the order it works, so that at
// whatever instruction its thread was stopped, what the end of the process reads is whole:
// where the lines the flush took are, and how much of them is in which file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Env.h"

namespace Pellix {

class FlushProgress {
  public:
    enum class Phase : int {
        // No lines taken: every pending line is in the held queue or the shards.
        kIdle,
        // Taking: the flush holds the queue lock and the locks of the first Locked() shards.
        kLocking,
        // Taking, every shard locked: the first Taken() queues are whole in the flight; the
        // next one may be half moved; the ones after it are untouched in their places.
        kTaking,
        // The flight holds every line taken; LastWritten() says how many of them are on disk.
        kWriting,
        // The lines not on disk are in the held queue as well (whole once the queue lock is
        // free again); the flight still holds them.
        kReturned,
    };

    // The most queues a flight has.
    static constexpr size_t kMaxQueues = 32;

    // What the flush's line file holds of the flight's lines, as of the last write that
    // succeeded.
    struct Written {
        WritableFile* file = nullptr;  // the file the flush has open (at Path()), or null
        uint64_t length = 0;           // its length after that write; kUnknownLength: just opened
        // Of each flight queue, the lines on disk, in the order the flush's batch reads them
        // (LineBatch::Passed): its bytes before them may have been freed.
        size_t passed[kMaxQueues] = {};
        bool insideLine = false;  // the file ends inside a line a process left unfinished
    };
    static constexpr uint64_t kUnknownLength = UINT64_MAX;

    Phase phase() const { return m_ePhase.load(std::memory_order_acquire); }
    void SetPhase(Phase phase) { m_ePhase.store(phase, std::memory_order_release); }
    size_t Locked() const { return m_nLocked.load(std::memory_order_acquire); }
    void SetLocked(size_t shards) { m_nLocked.store(shards, std::memory_order_release); }
    size_t Taken() const { return m_nTaken.load(std::memory_order_acquire); }
    void SetTaken(size_t queues) { m_nTaken.store(queues, std::memory_order_release); }

    const Written& LastWritten() const {
        return m_Written[m_nCurrent.load(std::memory_order_acquire)];
    }
    // Publishes a new state: written into the slot not in use, then made current by one store.
    // Only the flush's thread publishes.
    void Publish(const Written& written) noexcept {
        const int next = 1 - m_nCurrent.load(std::memory_order_relaxed);
        m_Written[next] = written;
        m_nCurrent.store(next, std::memory_order_release);
    }

    // The path of the file LastWritten() has open. Changed only while no open file is
    // published.
    const std::string& Path() const { return m_sPath; }
    void SetPath(const std::string& path) { m_sPath = path; }

  private:
    std::atomic<Phase> m_ePhase{Phase::kIdle};
    std::atomic<size_t> m_nLocked{0};
    std::atomic<size_t> m_nTaken{0};
    Written m_Written[2];
    std::atomic<int> m_nCurrent{0};
    std::string m_sPath;
};

}  // namespace Pellix
