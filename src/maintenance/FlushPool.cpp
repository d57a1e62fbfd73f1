// FlushPool: rounds of jobs taken by the calling thread and the workers alike.
#include "maintenance/FlushPool.h"

#include <algorithm>
#include <chrono>

namespace Pellix {

namespace {

// Waits are given a deadline; a thread whose wait passed it looks again and waits on.
constexpr std::chrono::seconds kIdleRecheck(60);

void RunJob(const std::function<void(size_t)>& job, size_t i) {
    try {
        job(i);
    } catch (...) {
        // One job's failure keeps no other job from running.
    }
}

void JoinAll(std::vector<std::thread>* threads) {
    for (std::thread& thread : *threads) {
        try {
            thread.join();
        } catch (...) {
            thread.detach();
        }
    }
    threads->clear();
}

}  // namespace

FlushPool::FlushPool(size_t maxWorkers) : m_nMaxWorkers(maxWorkers) {}

FlushPool::~FlushPool() { Stop(); }

size_t FlushPool::Workers() const {
    MutexLock lock(m_Mutex);
    return m_Workers.size();
}

void FlushPool::StartWorkers(size_t wanted) {
    while (m_Workers.size() < wanted) {
        try {
            m_Workers.reserve(wanted);
            // The worker joins from the round before the one about to begin.
            m_Workers.emplace_back(&FlushPool::WorkerMain, this, m_nRound);
        } catch (...) {
            // Fewer workers: the jobs run on the threads there are.
            return;
        }
    }
}

void FlushPool::TakeJobs(const std::function<void(size_t)>& job, size_t count) {
    for (;;) {
        const size_t i = m_nNext.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return;
        RunJob(job, i);
    }
}

void FlushPool::RunRound(size_t count, const std::function<void(size_t)>& job, bool last) {
    if (count == 0) return;
    bool pooled = count > 1 && m_nMaxWorkers > 0;
    if (pooled) {
        MutexLock lock(m_Mutex);
        // Another thread's round in progress (a pass called beside the timer's) keeps the
        // workers: this one runs on its own thread.
        pooled = m_pJob == nullptr;
        if (pooled) {
            StartWorkers(std::min(count - 1, m_nMaxWorkers));
            m_nNext.store(0, std::memory_order_relaxed);
            m_pJob = &job;
            m_nCount = count;
            m_nInRound = m_Workers.size();
            m_bLastRound = last;
            ++m_nRound;
        }
    }
    if (!pooled) {
        for (size_t i = 0; i < count; ++i) RunJob(job, i);
        return;
    }
    m_RoundBegun.NotifyAll();
    TakeJobs(job, count);
    MutexLock lock(m_Mutex);
    // The job lives on the caller's stack: no worker may still be inside this round.
    while (m_nInRound > 0) {
        (void)m_RoundEnded.WaitUntil(m_Mutex, std::chrono::steady_clock::now() + kIdleRecheck);
    }
    m_pJob = nullptr;
    if (last) {
        // Those of an earlier last round ended long since; none of these takes the lock again.
        JoinAll(&m_Ending);
        m_Ending.swap(m_Workers);
    }
}

void FlushPool::WorkerMain(uint64_t seen) {
    for (;;) {
        const std::function<void(size_t)>* job = nullptr;
        size_t count = 0;
        bool last = false;
        {
            MutexLock lock(m_Mutex);
            while (!m_bStopping && m_nRound == seen) {
                (void)m_RoundBegun.WaitUntil(m_Mutex,
                                             std::chrono::steady_clock::now() + kIdleRecheck);
            }
            if (m_bStopping) return;
            seen = m_nRound;
            job = m_pJob;
            count = m_nCount;
            last = m_bLastRound;
        }
        TakeJobs(*job, count);
        {
            MutexLock lock(m_Mutex);
            --m_nInRound;
        }
        m_RoundEnded.NotifyAll();
        if (last) return;
    }
}

void FlushPool::Stop() {
    std::vector<std::thread> workers;
    std::vector<std::thread> ending;
    {
        MutexLock lock(m_Mutex);
        m_bStopping = true;
        workers.swap(m_Workers);
        ending.swap(m_Ending);
    }
    m_RoundBegun.NotifyAll();
    JoinAll(&workers);
    JoinAll(&ending);
    MutexLock lock(m_Mutex);
    m_bStopping = false;
}

}  // namespace Pellix
