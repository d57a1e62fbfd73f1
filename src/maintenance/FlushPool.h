// FlushPool: the threads that flush the storages of one maintenance pass side by side.
//
// A pass hands the pool one job per storage (Run); the pass's own thread takes jobs too, and
// worker threads of the pool take the others, each job on exactly one thread. So one storage's
// lines are written by one thread at a time, while different storages are written at once.
// Workers are started only when a pass has more than one job, never more than the jobs less
// one, and never more than the pool was made for; they wait between passes and end at Stop.
//
// Thread behaviour: Run may be called from any thread; a Run while another thread's round is in
// progress runs its jobs on its own thread. Stop and destruction belong to the owner's thread,
// while no Run is in progress. A child of a fork has none of the workers: it must neither Run
// nor destroy the pool it inherited.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/Mutex.h"

namespace Pellix {

class FlushPool {
  public:
    // Up to `maxWorkers` threads beside the thread that calls Run.
    explicit FlushPool(size_t maxWorkers);
    // Stops the workers.
    ~FlushPool();
    FlushPool(const FlushPool&) = delete;
    FlushPool& operator=(const FlushPool&) = delete;

    // Calls job(i) once for every i below `count`, on the calling thread and on workers, and
    // returns once every call has returned. An exception out of a job is swallowed. When no
    // worker can be started, every job runs on the calling thread.
    void Run(size_t count, const std::function<void(size_t)>& job) PELLIX_EXCLUDES(m_Mutex) {
        RunRound(count, job, false);
    }
    // Run for the pool's last round: each worker ends as soon as no job of the round is left
    // for it, instead of waiting for another round, so that its end overlaps the others' last
    // jobs and the owner's work after the round; Stop joins them. A later Run starts workers
    // anew. A round on the calling thread alone (one job) leaves the workers as they are.
    void RunLast(size_t count, const std::function<void(size_t)>& job) PELLIX_EXCLUDES(m_Mutex) {
        RunRound(count, job, true);
    }

    // Ends and joins every worker; a later Run starts them again.
    void Stop() PELLIX_EXCLUDES(m_Mutex);

    // Worker threads running now.
    size_t Workers() const PELLIX_EXCLUDES(m_Mutex);

    // Around a fork: the pool's lock is held across it, so that a child finds it free.
    void LockForFork() PELLIX_NO_THREAD_SAFETY_ANALYSIS { m_Mutex.lock(); }
    void UnlockAfterFork() PELLIX_NO_THREAD_SAFETY_ANALYSIS { m_Mutex.unlock(); }

  private:
    void RunRound(size_t count, const std::function<void(size_t)>& job, bool last)
        PELLIX_EXCLUDES(m_Mutex);
    // What a worker takes from a round.
    struct Round {
        uint64_t number;
        const std::function<void(size_t)>* job;
        size_t count;
        bool last;
    };
    // A worker's body: takes the jobs of `round`, then those of every later round until stopped.
    void WorkerMain(Round round) PELLIX_EXCLUDES(m_Mutex);
    // Takes jobs of the current round until none is left.
    void TakeJobs(const std::function<void(size_t)>& job, size_t count);
    // Starts `wanted` workers into `round`, each kept in `started` (fewer when a thread cannot
    // be started).
    void StartWorkers(size_t wanted, const Round& round, std::vector<std::thread>* started)
        PELLIX_EXCLUDES(m_Mutex);

    const size_t m_nMaxWorkers;
    mutable Mutex m_Mutex;
    CondVar m_RoundBegun;
    CondVar m_RoundEnded;
    std::vector<std::thread> m_Workers;  // touched by Run and Stop, under m_Mutex
    // Workers of a last round, ending or ended, until Stop joins them; touched likewise.
    std::vector<std::thread> m_Ending;
    // The current round: its number, job and count; workers still inside it.
    uint64_t m_nRound PELLIX_GUARDED_BY(m_Mutex) = 0;
    const std::function<void(size_t)>* m_pJob PELLIX_GUARDED_BY(m_Mutex) = nullptr;
    size_t m_nCount PELLIX_GUARDED_BY(m_Mutex) = 0;
    size_t m_nInRound PELLIX_GUARDED_BY(m_Mutex) = 0;
    bool m_bLastRound PELLIX_GUARDED_BY(m_Mutex) = false;  // workers end after the current round
    bool m_bStopping PELLIX_GUARDED_BY(m_Mutex) = false;
    // The next job to take in the current round.
    std::atomic<size_t> m_nNext{0};
};

}  // namespace Pellix
