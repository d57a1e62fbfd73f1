// PosixHeldFiles: the tracked handles of the process's held files, closed in a child of fork;
// munmap and close of removed files on a thread that lives while there is work.
#include "platform/posix/PosixHeldFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace Pellix {

namespace {

PosixHeldFiles* theFiles = nullptr;

// The module's end waits for the releases in progress.
struct DrainAtModuleEnd {
    ~DrainAtModuleEnd() {
        if (theFiles != nullptr) theFiles->Drain();
    }
} theDrain;

void CloseDescriptors(PosixHeldFiles::Handles* handles) {
    if (handles->fd >= 0) ::close(handles->fd);
    if (handles->dirFd >= 0) ::close(handles->dirFd);
    handles->fd = -1;
    handles->dirFd = -1;
}

}  // namespace

PosixHeldFiles& PosixHeldFiles::OfProcess() {
    static PosixHeldFiles* const files = [] {
        PosixHeldFiles* const made = new PosixHeldFiles;
        theFiles = made;
        (void)::pthread_atfork([] { theFiles->BeforeFork(); },
                               [] { theFiles->AfterForkInParent(); },
                               [] { theFiles->AfterForkInChild(); });
        return made;
    }();
    return *files;
}

void PosixHeldFiles::Track(Handles* handles) {
    MutexLock lock(m_Mutex);
    handles->prev = nullptr;
    handles->next = m_pTracked;
    if (m_pTracked != nullptr) m_pTracked->prev = handles;
    m_pTracked = handles;
}

int PosixHeldFiles::CopyOfHolderOf(int fd) {
    struct stat target;
    if (::fstat(fd, &target) != 0) return -1;
    if (!m_Mutex.try_lock()) return -1;
    int copy = -1;
    for (Handles* handles = m_pTracked; handles != nullptr; handles = handles->next) {
        struct stat held;
        if (!handles->regions.empty() || handles->fd < 0 || ::fstat(handles->fd, &held) != 0 ||
            held.st_dev != target.st_dev || held.st_ino != target.st_ino) {
            continue;
        }
        copy = ::fcntl(handles->fd, F_DUPFD_CLOEXEC, 0);
        break;
    }
    m_Mutex.unlock();
    return copy;
}

void PosixHeldFiles::ReserveRegion(Handles* handles) {
    MutexLock lock(m_Mutex);
    handles->regions.reserve(handles->regions.size() + 1);
}

void PosixHeldFiles::AddRegion(Handles* handles, Region region) {
    MutexLock lock(m_Mutex);
    handles->regions.push_back(region);
}

void PosixHeldFiles::Untrack(Handles* handles) {
    MutexLock lock(m_Mutex);
    UntrackLinked(handles);
}

void PosixHeldFiles::UntrackLinked(Handles* handles) {
    if (handles->prev != nullptr) {
        handles->prev->next = handles->next;
    } else if (m_pTracked == handles) {
        m_pTracked = handles->next;
    }
    if (handles->next != nullptr) handles->next->prev = handles->prev;
    handles->prev = handles->next = nullptr;
}

void PosixHeldFiles::ReleaseNow(Handles* handles) {
    for (const Region& region : handles->regions) {
        (void)::munmap(region.address, static_cast<size_t>(region.bytes));
    }
    handles->regions.clear();
    CloseDescriptors(handles);
}

void PosixHeldFiles::ReleaseLater(Handles* handles) {
    // Released here, the descriptors are closed inside the gate.
    SharedGateHold hold(m_Gate);
    Handles taken;
    {
        MutexLock lock(m_Mutex);
        UntrackLinked(handles);
        taken.regions.swap(handles->regions);
        taken.fd = handles->fd;
        taken.dirFd = handles->dirFd;
        handles->fd = handles->dirFd = -1;
        if (!m_bAtOnce) {
            bool queued = false;
            try {
                m_Queue.push_back(std::move(taken));
                queued = true;
                if (!m_bRunning) {
                    // A thread stopped for a fork ended there.
                    if (m_pThread) m_pThread->join();
                    m_pThread = std::make_unique<std::thread>([this] { Run(); });
                    m_bRunning = true;
                }
                m_Work.NotifyAll();
                return;
            } catch (...) {
                // No memory, or no thread: released here.
                if (queued) {
                    taken = std::move(m_Queue.back());
                    m_Queue.pop_back();
                }
            }
        }
    }
    ReleaseNow(&taken);
}

void PosixHeldFiles::Run() {
    for (;;) {
        std::vector<Handles> taken;
        {
            MutexLock lock(m_Mutex);
            while (m_Queue.empty() && !m_bStop) {
                (void)m_Work.WaitUntil(m_Mutex,
                                       std::chrono::steady_clock::now() + std::chrono::hours(1));
            }
            if (m_Queue.empty()) {
                m_bRunning = false;
                m_Work.NotifyAll();
                return;
            }
            taken.swap(m_Queue);
        }
        for (Handles& handles : taken) ReleaseNow(&handles);
    }
}

void PosixHeldFiles::StopThread() {
    if (!m_pThread) return;
    m_bStop = true;
    m_Work.NotifyAll();
    while (m_bRunning) {
        (void)m_Work.WaitUntil(m_Mutex, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    }
    // It has left the lock for good: it ends without taking it again.
    m_pThread->join();
    m_pThread.reset();
    m_bStop = false;
}

void PosixHeldFiles::Drain() {
    MutexLock lock(m_Mutex);
    m_bAtOnce = true;
    StopThread();
    // Queued when no thread could be started.
    for (Handles& handles : m_Queue) ReleaseNow(&handles);
    m_Queue.clear();
}

void PosixHeldFiles::BeforeFork() {
    m_Gate.CloseForFork();
    m_Mutex.lock();
    // The releases in progress end first, and the releasing thread with them: the child has no
    // copy of their descriptors, and the process forks with no thread of this table.
    StopThread();
}

void PosixHeldFiles::AfterForkInParent() {
    m_Mutex.unlock();
    m_Gate.OpenAfterFork();
}

void PosixHeldFiles::AfterForkInChild() {
    // The child has none of the regions: only its copies of the descriptors are its own.
    for (Handles* handles = m_pTracked; handles != nullptr; handles = handles->next) {
        handles->regions.clear();
        CloseDescriptors(handles);
    }
    m_Mutex.unlock();
    m_Gate.OpenAfterFork();
}

}  // namespace Pellix
