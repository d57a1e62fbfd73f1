/*
 * Takes the process's write() calls, passes each to the C library and then accounts for it. Writes
 * above descriptor 2 that moved bytes go through AfterWrite, which counts them, delays the caller
 * while throttling and stores an entry while recording. The control functions below change the
 * same ShimState from other threads: atomics let the write path test the modes without locking,
 * and the mutex guards the rate, the due time and the recorded list.
 */
#include "WriteShim.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace Pellix::Bench {
namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction RealWrite() {
    // RTLD_NEXT looks past this executable's own write(), which would otherwise call itself
    // without end. The lookup runs once.
    static const WriteFunction real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    return real;
}

// The shim's state: the benchmark process's own, set by the case that runs in it.
struct ShimState {
    std::atomic<bool> throttling{false};
    std::atomic<bool> recording{false};
    std::atomic<uint64_t> bytes{0};
    std::mutex mutex;           // guards the members below
    double bytesPerSecond = 0;  // while throttling
    uint64_t dueNs = 0;         // when the bytes written so far are through at that rate
    std::vector<RecordedWrite> recorded;
};

uint64_t SteadyNowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

ShimState& State() {
    // Built on first use, so a write made before main also finds it constructed.
    static ShimState state;
    return state;
}

// The calling thread's number: threads are numbered as they first write, so the writes of
// one thread can be told from another's.
unsigned ThreadNumber() {
    static std::atomic<unsigned> next{0};
    // Drawn once per thread and kept for its life; a number is not given out again when its thread
    // ends.
    thread_local const unsigned number = next.fetch_add(1, std::memory_order_relaxed);
    return number;
}

void AfterWrite(int fd, size_t bytes, uint64_t startNs) {
    ShimState& s = State();
    s.bytes.fetch_add(bytes, std::memory_order_relaxed);
    if (s.throttling.load(std::memory_order_relaxed)) {
        uint64_t due = 0;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.bytesPerSecond > 0) {
                const uint64_t now = SteadyNowNs();
                // Idle time earns no credit: a due time in the past moves up to now, so a pause
                // can't be followed by an unthrottled burst. At 40,000,000 bytes per second a
                // write of 4,000,000 bytes adds 100 ms; two such writes arriving together wait
                // about 100 and 200 ms, as they share one due time.
                if (s.dueNs < now) s.dueNs = now;
                s.dueNs +=
                    static_cast<uint64_t>(static_cast<double>(bytes) * 1e9 / s.bytesPerSecond);
                due = s.dueNs;
            }
        }
        // The sleep comes after the lock is released, so other threads can book their bytes
        // meanwhile.
        const uint64_t now = SteadyNowNs();
        if (due > now) std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
    }
    if (s.recording.load(std::memory_order_relaxed)) {
        // Taken after the sleep, so a recorded write's duration includes its throttling delay, as
        // the caller felt it.
        const uint64_t end = SteadyNowNs();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Tested again under the lock, since RecordWrites(false) may have run since the first
        // test; no entry is added once it has returned.
        if (s.recording.load(std::memory_order_relaxed))
            s.recorded.push_back({bytes, startNs, end, fd, ThreadNumber()});
    }
}

bool IsRecording() { return State().recording.load(std::memory_order_relaxed); }

}  // namespace

void ThrottleWrites(double bytesPerSecond) {
    ShimState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bytesPerSecond = bytesPerSecond;
    // Forgets the backlog booked at the former rate.
    s.dueNs = 0;
    s.throttling.store(bytesPerSecond > 0);
}

void RecordWrites(bool on) {
    ShimState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only a start clears the list, so entries remain to be taken after recording stops.
    if (on) s.recorded.clear();
    s.recording.store(on);
}

std::vector<RecordedWrite> TakeRecordedWrites() {
    ShimState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<RecordedWrite> taken;
    // The swap empties the shared list without copying, so the lock is held briefly and a second
    // call returns only later entries.
    taken.swap(s.recorded);
    return taken;
}

size_t RecordedWriteCount() {
    ShimState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.recorded.size();
}

uint64_t ShimmedBytes() { return State().bytes.load(); }

}  // namespace Pellix::Bench

// Every write() of the process, the library's included.
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data,
                                                                size_t n) {
    using namespace Pellix::Bench;
    const bool watched = fd > 2;
    const uint64_t start = watched && IsRecording() ? SteadyNowNs() : 0;
    const ssize_t written = RealWrite()(fd, data, n);
    // Only bytes really written count, so a short write is charged for its part. A failed call
    // skips the accounting, which leaves errno as the real write set it.
    if (watched && written > 0) AfterWrite(fd, static_cast<size_t>(written), start);
    return written;
}
