// ManualClockEnv: the wall clock, the steady time of waits, and the events that wait on it.
#include "platform/testing/ManualClockEnv.h"

#include <atomic>
#include <chrono>
#include <set>

#include "platform/CivilTime.h"
#include "platform/Mutex.h"

namespace Pellix {

namespace {

// Every clock and every offset it is given takes a fresh number from this sequence, so that a
// clock made where an earlier one lay never meets that one's cached local times.
std::atomic<uint64_t> g_nextRules{1};

uint64_t FreshRules() { return g_nextRules.fetch_add(1, std::memory_order_relaxed); }

// How long AdvanceToNextDeadline waits, in real time, for a waiting thread.
constexpr std::chrono::seconds kStepLimit(10);

}  // namespace

struct ManualClockState {
    Mutex mutex;
    CondVar changed;  // notified on every change below, and when an event is set
    WallTime now PELLIX_GUARDED_BY(mutex);
    int64_t utcOffset PELLIX_GUARDED_BY(mutex) = 0;
    uint64_t rules PELLIX_GUARDED_BY(mutex) = FreshRules();
    // Milliseconds that have passed (Advance) since the clock was made.
    int64_t steady PELLIX_GUARDED_BY(mutex) = 0;
    // The steady deadlines of the waits in progress.
    std::multiset<int64_t> deadlines PELLIX_GUARDED_BY(mutex);

    // Moves both clocks by `milliseconds`, the steady one only forwards.
    void Pass(int64_t milliseconds) PELLIX_REQUIRES(mutex) {
        int64_t total = now.millisecond + milliseconds;
        int64_t carry = total / 1000;
        total %= 1000;
        if (total < 0) {
            total += 1000;
            --carry;
        }
        now.seconds += carry;
        now.millisecond = static_cast<int>(total);
        if (milliseconds > 0) steady += milliseconds;
        changed.NotifyAll();
    }

    // Waits until a timed wait is in progress; false when that took kStepLimit.
    bool AwaitWait() PELLIX_REQUIRES(mutex) {
        const auto limit = std::chrono::steady_clock::now() + kStepLimit;
        while (deadlines.empty()) {
            if (!changed.WaitUntil(mutex, limit)) return false;
        }
        return true;
    }
};

namespace {

class ManualClockEvent final : public TimedEvent {
  public:
    explicit ManualClockEvent(std::shared_ptr<ManualClockState> state)
        : m_pState(std::move(state)) {}

    void Set() override {
        MutexLock lock(m_pState->mutex);
        m_bSet = true;
        m_pState->changed.NotifyAll();
    }

    bool Wait(uint32_t milliseconds) override {
        ManualClockState& state = *m_pState;
        MutexLock lock(state.mutex);
        const int64_t deadline = state.steady + milliseconds;
        if (!m_bSet && state.steady < deadline) {
            const auto waiting = state.deadlines.insert(deadline);
            state.changed.NotifyAll();
            while (!m_bSet && state.steady < deadline) state.changed.Wait(state.mutex);
            state.deadlines.erase(waiting);
        }
        const bool set = m_bSet;
        m_bSet = false;
        return set;
    }

  private:
    const std::shared_ptr<ManualClockState> m_pState;
    // Guarded by the clock's mutex, which every event of the clock shares.
    bool m_bSet = false;
};

}  // namespace

ManualClockEnv::ManualClockEnv(Env* target)
    : EnvWrapper(target), m_pState(std::make_shared<ManualClockState>()) {
    const WallTime start = target->Now();
    MutexLock lock(m_pState->mutex);
    m_pState->now = start;
}

ManualClockEnv::~ManualClockEnv() = default;

void ManualClockEnv::SetNow(WallTime now) {
    MutexLock lock(m_pState->mutex);
    m_pState->now = now;
    m_pState->changed.NotifyAll();
}

void ManualClockEnv::SetLocalNow(int year, int month, int day, int hour, int minute, int second,
                                 int millisecond) {
    const LocalTime local = MakeLocalTime(year, month, day, hour, minute, second);
    MutexLock lock(m_pState->mutex);
    m_pState->now.seconds = SecondsFromCivil(local, m_pState->utcOffset);
    m_pState->now.millisecond = millisecond;
    m_pState->changed.NotifyAll();
}

void ManualClockEnv::Advance(int64_t milliseconds) {
    MutexLock lock(m_pState->mutex);
    m_pState->Pass(milliseconds);
}

void ManualClockEnv::SetUtcOffset(int64_t seconds) {
    MutexLock lock(m_pState->mutex);
    m_pState->utcOffset = seconds;
    m_pState->rules = FreshRules();
}

bool ManualClockEnv::AwaitTimedWait() {
    ManualClockState& state = *m_pState;
    MutexLock lock(state.mutex);
    return state.AwaitWait();
}

bool ManualClockEnv::AdvanceToNextDeadline() {
    ManualClockState& state = *m_pState;
    MutexLock lock(state.mutex);
    if (!state.AwaitWait()) return false;
    const int64_t reached = *state.deadlines.begin();
    state.Pass(reached - state.steady);
    const auto again = std::chrono::steady_clock::now() + kStepLimit;
    while (state.deadlines.empty() || *state.deadlines.begin() <= reached) {
        if (!state.changed.WaitUntil(state.mutex, again)) return false;
    }
    return true;
}

WallTime ManualClockEnv::Now() {
    MutexLock lock(m_pState->mutex);
    return m_pState->now;
}

Status ManualClockEnv::ToLocal(int64_t seconds, LocalTime* local) {
    int64_t offset;
    {
        MutexLock lock(m_pState->mutex);
        offset = m_pState->utcOffset;
    }
    if (!CivilFromSeconds(seconds, offset, local)) {
        return Status::Error(StatusCode::kInvalid, 0, "local time: out of range");
    }
    return Status::OK();
}

Status ManualClockEnv::FromLocal(const LocalTime& local, int64_t* seconds) {
    MutexLock lock(m_pState->mutex);
    *seconds = SecondsFromCivil(local, m_pState->utcOffset);
    return Status::OK();
}

uint64_t ManualClockEnv::LocalTimeRules() {
    MutexLock lock(m_pState->mutex);
    return m_pState->rules;
}

std::unique_ptr<TimedEvent> ManualClockEnv::NewTimedEvent() {
    return std::make_unique<ManualClockEvent>(m_pState);
}

}  // namespace Pellix
