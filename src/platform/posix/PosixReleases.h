// PosixReleases: unmapping and closing the mapped files whose names were removed, on a thread
// of their own, so that whoever removed a file does not wait while the system frees its pages.
// For a pending store of a few MiB the munmap and the last close (which gives back its page
// cache and its reserved extents) take about as long as writing its lines did.
//
// A release handed over is made soon after, or at once when no thread can be had, after Drain,
// and in a child of fork (which holds its copies of the descriptors and none of the mappings).
// Nothing observable waits for it: the file has no name any more, and its lock guards nothing.
//
// Thread behaviour: every method may be called from any thread at once.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Mutex.h"

namespace Pellix {

class PosixReleases {
  public:
    struct Region {
        char* address;
        uint64_t bytes;
    };
    // What one file leaves to release: its mapped regions and its descriptors (-1: none).
    struct Release {
        std::vector<Region> regions;
        int fd = -1;
        int dirFd = -1;
    };

    // The process's one, for the mapped files of Env::Default(): never destroyed, drained
    // when the module ends (a thread must not run the module's code once it is unloaded).
    static PosixReleases& OfProcess();
    // One of its own, which forks are not announced to (for tests that do not fork).
    PosixReleases() = default;
    // Drains first.
    ~PosixReleases() { Drain(); }
    PosixReleases(const PosixReleases&) = delete;
    PosixReleases& operator=(const PosixReleases&) = delete;

    // Unmaps the regions and closes the descriptors, on the releasing thread when there is
    // one. Never throws.
    void Hand(Release release);
    // Waits until every release handed over is made; those handed over later are made at once.
    void Drain();

    // Unmaps and closes at once.
    static void ReleaseNow(const Release& release);

  private:
    void Run();
    // Around a fork: the lock is held across it, and the child, where the thread does not
    // exist, makes the releases itself from then on.
    void BeforeFork() PELLIX_ACQUIRE(m_Mutex);
    void AfterForkInParent() PELLIX_RELEASE(m_Mutex);
    void AfterForkInChild() PELLIX_RELEASE(m_Mutex);

    Mutex m_Mutex;
    CondVar m_Idle;
    std::vector<Release> m_Queue PELLIX_GUARDED_BY(m_Mutex);
    bool m_bRunning PELLIX_GUARDED_BY(m_Mutex) = false;  // the thread takes from the queue
    bool m_bAtOnce PELLIX_GUARDED_BY(m_Mutex) = false;   // after Drain, and in a child of fork
    // The last releasing thread; it ends once the queue is empty.
    std::unique_ptr<std::thread> m_pThread PELLIX_GUARDED_BY(m_Mutex);
};

}  // namespace Pellix
