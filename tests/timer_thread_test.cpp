// CTimerThread: its states, stopping, and what a runnable's result or exception does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "maintenance/CTimerThread.h"
#include "platform/testing/ManualClockEnv.h"

namespace Pellix {
namespace {

// Counts passes; from pass `lastPass` on it returns -1 and announces that pass once.
class CountingRunnable : public ITimerThreadRunnable {
  public:
    explicit CountingRunnable(int lastPass = 0) : m_nLastPass(lastPass) {}

    int32_t Run() override {
        if (m_nInside.fetch_add(1) != 0) m_bOverlap.store(true);
        const int pass = m_nPasses.fetch_add(1) + 1;
        m_nInside.fetch_sub(1);
        if (m_nLastPass > 0 && pass >= m_nLastPass) {
            if (pass == m_nLastPass) m_Ended.set_value();
            return -1;
        }
        return 0;
    }

    void WaitForLastPass() { m_Ended.get_future().wait(); }
    int Passes() const { return m_nPasses.load(); }
    bool Overlapped() const { return m_bOverlap.load(); }

  private:
    const int m_nLastPass;
    std::atomic<int> m_nPasses{0};
    std::atomic<int> m_nInside{0};
    std::atomic<bool> m_bOverlap{false};
    std::promise<void> m_Ended;
};

TEST(TimerThreadTest, StopWhileWaitingEndsTheThreadBeforeAnyPass) {
    CountingRunnable runnable;
    CTimerThread timer(&runnable, *Env::Default());
    timer.SetPeriod(3600 * 1000);
    ASSERT_EQ(timer.Start(), 1);
    timer.Stop();
    EXPECT_FALSE(timer.IsStarted());
    EXPECT_EQ(runnable.Passes(), 0);
}

TEST(TimerThreadTest, StopOnATimerThatNeverStartedDoesNothing) {
    CountingRunnable runnable;
    CTimerThread timer(&runnable, *Env::Default());
    timer.Stop();
    EXPECT_FALSE(timer.IsStarted());
    EXPECT_EQ(runnable.Passes(), 0);
}

TEST(TimerThreadTest, StartTwiceRunsOneThread) {
    // One thread makes exactly 50 passes before its runnable ends it; a second thread would
    // make at least one more.
    CountingRunnable runnable(50);
    CTimerThread timer(&runnable, *Env::Default());
    timer.SetPeriod(0);
    EXPECT_EQ(timer.Start(), 1);
    EXPECT_EQ(timer.Start(), 1);
    runnable.WaitForLastPass();
    timer.Stop();
    EXPECT_EQ(runnable.Passes(), 50);
    EXPECT_FALSE(runnable.Overlapped());
}

TEST(TimerThreadTest, RunnableReturningMinusOneEndsTheThread) {
    CountingRunnable runnable(1);
    CTimerThread timer(&runnable, *Env::Default());
    timer.SetPeriod(0);
    ASSERT_EQ(timer.Start(), 1);
    runnable.WaitForLastPass();
    // The ended thread is still held: Start starts nothing.
    EXPECT_TRUE(timer.IsStarted());
    EXPECT_EQ(timer.Start(), 1);
    timer.Stop();
    EXPECT_FALSE(timer.IsStarted());
    EXPECT_EQ(runnable.Passes(), 1);
}

TEST(TimerThreadTest, StartAfterStopRunsAgain) {
    CountingRunnable first(1);
    CTimerThread timer(&first, *Env::Default());
    timer.SetPeriod(0);
    ASSERT_EQ(timer.Start(), 1);
    first.WaitForLastPass();
    timer.Stop();
    // The stop signal of the first Stop found the thread ended; it must not end the next one.
    ASSERT_EQ(timer.Start(), 1);
    timer.Stop();
    EXPECT_FALSE(timer.IsStarted());
}

TEST(TimerThreadTest, PeriodZeroRunsPassesBackToBack) {
    CountingRunnable runnable(200);
    CTimerThread timer(&runnable, *Env::Default());
    timer.SetPeriod(0);
    ASSERT_EQ(timer.Start(), 1);
    runnable.WaitForLastPass();
    timer.Stop();
    EXPECT_EQ(runnable.Passes(), 200);
}

// Throws on its first pass, ends the timer on its second.
class ThrowingRunnable : public ITimerThreadRunnable {
  public:
    int32_t Run() override {
        const int pass = m_nPasses.fetch_add(1) + 1;
        if (pass == 1) throw std::runtime_error("pass failed");
        if (pass == 2) m_Second.set_value();
        return -1;
    }
    std::promise<void> m_Second;
    std::atomic<int> m_nPasses{0};
};

TEST(TimerThreadTest, AThrowingPassIsSwallowedAndTheTimerKeepsRunning) {
    ThrowingRunnable runnable;
    CTimerThread timer(&runnable, *Env::Default());
    timer.SetPeriod(0);
    ASSERT_EQ(timer.Start(), 1);
    runnable.m_Second.get_future().wait();
    timer.Stop();
    EXPECT_EQ(runnable.m_nPasses.load(), 2);
}

// Blocks inside its first pass until released.
class BlockingRunnable : public ITimerThreadRunnable {
  public:
    int32_t Run() override {
        m_nInside.store(1);
        if (m_nPasses.fetch_add(1) == 0) {
            m_Entered.set_value();
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Released.wait(lock, [this] { return m_bRelease; });
        }
        m_nInside.store(0);
        return 0;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bRelease = true;
        }
        m_Released.notify_all();
    }

    std::promise<void> m_Entered;
    std::atomic<int> m_nInside{0};
    std::atomic<int> m_nPasses{0};

  private:
    std::mutex m_Mutex;  // guards m_bRelease
    std::condition_variable m_Released;
    bool m_bRelease = false;
};

TEST(TimerThreadTest, StopWaitsForThePassInProgress) {
    BlockingRunnable runnable;
    CTimerThread timer(&runnable, *Env::Default());
    timer.SetPeriod(0);
    ASSERT_EQ(timer.Start(), 1);
    runnable.m_Entered.get_future().wait();

    std::atomic<int> insideWhenStopped{-1};
    std::thread stopper([&] {
        timer.Stop();
        insideWhenStopped.store(runnable.m_nInside.load());
    });
    runnable.Release();
    stopper.join();

    EXPECT_EQ(insideWhenStopped.load(), 0);
    EXPECT_FALSE(timer.IsStarted());
    const int passes = runnable.m_nPasses.load();
    EXPECT_GE(passes, 1);
    EXPECT_EQ(runnable.m_nPasses.load(), passes);  // nothing runs after Stop returned
}

TEST(TimerThreadTest, PassesComeOnePeriodApartOnTheEnvsClock) {
    // A 30 s period on a manual clock: the first pass one full period after Start, each next
    // one a period after the last returned, none before, and no real time spent waiting.
    ManualClockEnv clock;
    clock.SetNow(WallTime{0, 0});
    CountingRunnable runnable;
    CTimerThread timer(&runnable, clock);
    timer.SetPeriod(30 * 1000);
    ASSERT_EQ(timer.Start(), 1);
    ASSERT_TRUE(clock.AwaitTimedWait());
    clock.Advance(29999);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(runnable.Passes(), 0);
    for (int pass = 1; pass <= 5; ++pass) {
        ASSERT_TRUE(clock.AdvanceToNextDeadline()) << pass;
        EXPECT_EQ(runnable.Passes(), pass);
        EXPECT_EQ(clock.Now().seconds, 30 * pass) << "pass " << pass;
        EXPECT_EQ(clock.Now().millisecond, 0) << "pass " << pass;
    }
    timer.Stop();
    EXPECT_EQ(runnable.Passes(), 5);
}

TEST(TimerThreadTest, DestructionStopsTheThread) {
    CountingRunnable runnable;
    {
        CTimerThread timer(&runnable, *Env::Default());
        timer.SetPeriod(3600 * 1000);
        ASSERT_EQ(timer.Start(), 1);
    }
    EXPECT_EQ(runnable.Passes(), 0);
}

}  // namespace
}  // namespace Pellix
