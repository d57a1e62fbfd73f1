// PosixHeldFiles: the files the process holds with flock, its mapped files (PosixMappedFile.cpp)
// and its line files (PosixEnv.cpp), as a whole: the handles each holds, so that a child of
// fork closes its copies of every one of them, and the release of mapped files whose names
// were removed, on a thread of its own.
//
// Fork: a descriptor of a file held with flock shares the hold with its copies, so a child
// that kept its copy would keep the parent's file held for as long as it lives: the next run
// could not take over the stores the parent left, nor the parent write its line file again.
// Every such descriptor is made, its file held (and mapped), tracked and closed inside the
// table's gate, passed shared, so threads open and close different files side by side; a fork
// closes the gate, waiting for those inside, so it comes before or after, never in between;
// the child closes its copies of all of them (it has none of the mappings, which are kept from
// children), whatever the parent's threads were doing: inside a flush, or making a storage.
//
// Release: for a pending store of a few MiB the munmap and the last close (which gives back
// its page cache and its reserved extents) take about as long as writing its lines did. A file
// whose name is gone is nobody's, and nothing observable waits for that work: it is made soon
// after, by a thread of the table, started by the first such release; at once when no thread
// can be had, after Drain, and when the module ends (no thread may run the module's code once
// it is unloaded). A fork waits for the releases in progress and stops the thread, which the
// next release starts again.
//
// Thread behaviour: every method may be called from any thread at once.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Mutex.h"
#include "platform/posix/ForkGate.h"

namespace Pellix {

class PosixHeldFiles {
  public:
    struct Region {
        char* address;
        uint64_t bytes;
    };
    // What one held file holds: its mapped regions (none for a line file) and its descriptors (-1:
    // none; the folder may be AT_FDCWD, which is not closed). Linked into the table while tracked.
    struct Handles {
        std::vector<Region> regions;
        int fd = -1;
        int dirFd = -1;
        Handles* prev = nullptr;
        Handles* next = nullptr;
    };

    // The process's one, which forks are announced to: never destroyed. Env::Default() makes it
    // first, so the fork handlers of anything that uses that Env run while it is unlocked.
    static PosixHeldFiles& OfProcess();
    // One of its own, which forks are not announced to (for tests that do not fork). Drains
    // when destroyed.
    PosixHeldFiles() = default;
    ~PosixHeldFiles() { Drain(); }
    PosixHeldFiles(const PosixHeldFiles&) = delete;
    PosixHeldFiles& operator=(const PosixHeldFiles&) = delete;

    // Passed shared while descriptors of a held file are made, held, mapped, tracked or closed.
    ForkGate& Gate() PELLIX_RETURN_CAPABILITY(m_Gate) { return m_Gate; }
    // Links `handles` into the table, or out of it. REQUIRES: Gate() held shared.
    void Track(Handles* handles) PELLIX_REQUIRES_SHARED(m_Gate) PELLIX_EXCLUDES(m_Mutex);
    void Untrack(Handles* handles) PELLIX_REQUIRES_SHARED(m_Gate) PELLIX_EXCLUDES(m_Mutex);
    // A new descriptor sharing the open file of a tracked line file (not a mapped one) that
    // is the file `fd` refers to, and with it its hold; -1 when none is tracked, or when the
    // table's lock is held (never waited for: this is for a process's end, where a stopped
    // thread may hold it for ever). REQUIRES: Gate() held shared.
    int CopyOfHolderOf(int fd) PELLIX_REQUIRES_SHARED(m_Gate) PELLIX_EXCLUDES(m_Mutex);
    // Room for one more region of tracked `handles`, and that region added; under the table's
    // lock, as CopyOfHolderOf reads every tracked handle's regions beside other holders of the
    // gate. AddRegion never throws after ReserveRegion. REQUIRES: Gate() held shared.
    void ReserveRegion(Handles* handles) PELLIX_REQUIRES_SHARED(m_Gate) PELLIX_EXCLUDES(m_Mutex);
    void AddRegion(Handles* handles, Region region) PELLIX_REQUIRES_SHARED(m_Gate)
        PELLIX_EXCLUDES(m_Mutex);

    // Takes over what `handles` hold (untracking them) and releases it soon after, off the
    // caller's path; `handles` hold nothing afterwards. For a file whose name is gone. Never
    // throws. REQUIRES: Gate() not held.
    void ReleaseLater(Handles* handles) PELLIX_EXCLUDES(m_Gate, m_Mutex);
    // Waits until every release handed over is made; those handed over later are made at once.
    void Drain() PELLIX_EXCLUDES(m_Mutex);

    // Unmaps the regions and closes the descriptors of `handles`, which hold nothing
    // afterwards.
    static void ReleaseNow(Handles* handles);

  private:
    // Untrack, holding m_Mutex.
    void UntrackLinked(Handles* handles) PELLIX_REQUIRES(m_Mutex);
    void Run();
    // Ends the releasing thread once the queue is empty, and joins it. REQUIRES: m_Mutex held.
    void StopThread() PELLIX_REQUIRES(m_Mutex);
    // Around a fork: the gate is closed, the releases in progress are waited for, and the lock
    // is held across it; the child closes its copies of every tracked descriptor.
    void BeforeFork() PELLIX_NO_THREAD_SAFETY_ANALYSIS;
    void AfterForkInParent() PELLIX_NO_THREAD_SAFETY_ANALYSIS;
    void AfterForkInChild() PELLIX_NO_THREAD_SAFETY_ANALYSIS;

    ForkGate m_Gate;
    // The links of the tracked handles and the releases; a leaf, taken inside the gate or
    // without it.
    Mutex m_Mutex;
    CondVar m_Work;  // the queue or m_bStop changed, or the thread ended
    Handles* m_pTracked PELLIX_GUARDED_BY(m_Mutex) = nullptr;  // the first tracked
    std::vector<Handles> m_Queue PELLIX_GUARDED_BY(m_Mutex);   // to release
    bool m_bRunning PELLIX_GUARDED_BY(m_Mutex) = false;        // the thread takes from the queue
    bool m_bStop PELLIX_GUARDED_BY(m_Mutex) = false;           // the thread ends once it is empty
    bool m_bAtOnce PELLIX_GUARDED_BY(m_Mutex) = false;         // after Drain
    // The releasing thread; after it ended (m_bRunning false), until joined.
    std::unique_ptr<std::thread> m_pThread PELLIX_GUARDED_BY(m_Mutex);
};

}  // namespace Pellix
