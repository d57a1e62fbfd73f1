// PosixReleases: munmap and close on a thread that lives while there is something to release.
#include "platform/posix/PosixReleases.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace Pellix {

namespace {

PosixReleases* theReleases = nullptr;

// The module's end waits for the releases in progress.
struct DrainAtModuleEnd {
    ~DrainAtModuleEnd() {
        if (theReleases != nullptr) theReleases->Drain();
    }
} theDrain;

}  // namespace

PosixReleases& PosixReleases::OfProcess() {
    static PosixReleases* const releases = [] {
        PosixReleases* const made = new PosixReleases;
        theReleases = made;
        (void)::pthread_atfork([] { theReleases->BeforeFork(); },
                               [] { theReleases->AfterForkInParent(); },
                               [] { theReleases->AfterForkInChild(); });
        return made;
    }();
    return *releases;
}

void PosixReleases::ReleaseNow(const Release& release) {
    for (const Region& region : release.regions) {
        (void)::munmap(region.address, static_cast<size_t>(region.bytes));
    }
    if (release.fd >= 0) ::close(release.fd);
    if (release.dirFd >= 0) ::close(release.dirFd);
}

void PosixReleases::Hand(Release release) {
    {
        MutexLock lock(m_Mutex);
        bool queued = false;
        if (!m_bAtOnce) {
            try {
                m_Queue.push_back(std::move(release));
                queued = true;
                if (m_bRunning) return;
                // The thread before ended when it found the queue empty.
                if (m_pThread) m_pThread->join();
                m_pThread = std::make_unique<std::thread>([this] { Run(); });
                m_bRunning = true;
                return;
            } catch (...) {
                // No memory, or no thread: released here.
                if (queued) {
                    release = std::move(m_Queue.back());
                    m_Queue.pop_back();
                }
            }
        }
    }
    ReleaseNow(release);
}

void PosixReleases::Run() {
    for (;;) {
        std::vector<Release> taken;
        {
            MutexLock lock(m_Mutex);
            if (m_Queue.empty()) {
                m_bRunning = false;
                m_Idle.NotifyAll();
                return;
            }
            taken.swap(m_Queue);
        }
        for (const Release& release : taken) ReleaseNow(release);
    }
}

void PosixReleases::Drain() {
    std::unique_ptr<std::thread> thread;
    std::vector<Release> left;
    {
        MutexLock lock(m_Mutex);
        m_bAtOnce = true;
        while (m_bRunning) {
            (void)m_Idle.WaitUntil(m_Mutex,
                                   std::chrono::steady_clock::now() + std::chrono::seconds(1));
        }
        thread = std::move(m_pThread);
        left.swap(m_Queue);
    }
    if (thread) thread->join();
    // Queued when no thread could be started.
    for (const Release& release : left) ReleaseNow(release);
}

void PosixReleases::BeforeFork() { m_Mutex.lock(); }

void PosixReleases::AfterForkInParent() { m_Mutex.unlock(); }

void PosixReleases::AfterForkInChild() {
    // The parent's thread does not exist here: its handle is let go of, never joined. The
    // child has none of the queued regions (they are kept from children) but copies of their
    // descriptors, which it closes.
    (void)m_pThread.release();
    m_bRunning = false;
    m_bAtOnce = true;
    for (Release& release : m_Queue) {
        release.regions.clear();
        ReleaseNow(release);
    }
    m_Queue.clear();
    m_Mutex.unlock();
}

}  // namespace Pellix
