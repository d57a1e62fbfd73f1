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

void FlushPool::StartWorkers(size_t wanted, const Round& round, std::vector<std::thread>* started) {
    try {
        started->reserve(wanted);
        while (started->size() < wanted) {
            // The worker enters the round at once, without waiting for the lock.
            started->emplace_back(&FlushPool::WorkerMain, this, round);
        }
    } catch (...) {
        // Fewer workers: the jobs run on the threads there are.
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
    Round round{0, &job, count, last};
    size_t toStart = 0;
    if (pooled) {
        MutexLock lock(m_Mutex);
        // Another thread's round in progress (a pass called beside the timer's) keeps the
        // workers: this one runs on its own thread.
        pooled = m_pJob == nullptr;
        if (pooled) {
            const size_t wanted = std::min(count - 1, m_nMaxWorkers);
            toStart = wanted > m_Workers.size() ? wanted - m_Workers.size() : 0;
            try {
                // Room made now, so that the round's end hands the new workers over unfailing.
                m_Workers.reserve(m_Workers.size() + toStart);
            } catch (...) {
                toStart = 0;
            }
            m_nNext.store(0, std::memory_order_relaxed);
            m_pJob = &job;
            m_nCount = count;
            // The workers about to start count as inside the round already.
            m_nInRound = m_Workers.size() + toStart;
            m_bLastRound = last;
            round.number = ++m_nRound;
        }
    }
    if (!pooled) {
        for (size_t i = 0; i < count; ++i) RunJob(job, i);
        return;
    }
    m_RoundBegun.NotifyAll();
    // Started outside the lock, so that the workers already there take jobs meanwhile and each
    // new one takes jobs as soon as it runs.
    std::vector<std::thread> started;
    if (toStart > 0) StartWorkers(toStart, round, &started);
    TakeJobs(job, count);
    MutexLock lock(m_Mutex);
    m_nInRound -= toStart - started.size();
    // The job lives on the caller's stack: no worker may still be inside this round.
    while (m_nInRound > 0) {
        (void)m_RoundEnded.WaitUntil(m_Mutex, std::chrono::steady_clock::now() + kIdleRecheck);
    }
    m_pJob = nullptr;
    for (std::thread& thread : started) m_Workers.push_back(std::move(thread));
    if (last) {
        // Those of an earlier last round ended long since; none of these takes the lock again.
        JoinAll(&m_Ending);
        m_Ending.swap(m_Workers);
    }
}

void FlushPool::WorkerMain(Round round) {
    for (;;) {
        TakeJobs(*round.job, round.count);
        {
            MutexLock lock(m_Mutex);
            --m_nInRound;
        }
        m_RoundEnded.NotifyAll();
        if (round.last) return;
        MutexLock lock(m_Mutex);
        while (!m_bStopping && m_nRound == round.number) {
            (void)m_RoundBegun.WaitUntil(m_Mutex, std::chrono::steady_clock::now() + kIdleRecheck);
        }
        if (m_bStopping) return;
        round = Round{m_nRound, m_pJob, m_nCount, m_bLastRound};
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
