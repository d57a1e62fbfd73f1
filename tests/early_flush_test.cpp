// Early flush: a storage whose pending lines pass the threshold wakes the maintenance timer, so
// its lines reach the disk before the period ends and a burst does not wait in memory.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "library_fixture.h"
#include "maintenance/CTimerThread.h"

namespace Pellix {
namespace {

// Announces its first pass.
class FirstPass : public ITimerThreadRunnable {
  public:
    int32_t Run() override {
        if (!m_bDone.exchange(true)) m_Done.set_value();
        return 0;
    }
    std::future<void> Done() { return m_Done.get_future(); }

  private:
    std::atomic<bool> m_bDone{false};
    std::promise<void> m_Done;
};

TEST(TimerWakeTest, WakeStartsThePassWithoutWaitingForThePeriod) {
    FirstPass runnable;
    std::future<void> done = runnable.Done();
    CTimerThread timer(&runnable, *Env::Default());
    timer.SetPeriod(3600u * 1000u);
    ASSERT_EQ(timer.Start(), 1);
    timer.Wake();
    // Bounded only so that a broken wake fails instead of hanging the suite.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    timer.Stop();
    EXPECT_FALSE(timer.IsStarted());
}

TEST(TimerWakeTest, WakeWithoutAThreadChangesNothing) {
    FirstPass runnable;
    CTimerThread timer(&runnable, *Env::Default());
    timer.Wake();
    EXPECT_FALSE(timer.IsStarted());
    timer.SetPeriod(3600u * 1000u);
    ASSERT_EQ(timer.Start(), 1);
    timer.Stop();  // a wake never stands for a stop, nor keeps one from ending the thread
    timer.Wake();
    EXPECT_FALSE(timer.IsStarted());
}

class EarlyFlushTest : public LibraryTest {};

TEST_F(EarlyFlushTest, PassingTheThresholdFlushesBeforeThePeriod) {
    ASSERT_EQ(Init(0, false, true), 1);  // a period of an hour
    CPellix handle;
    handle.storage("s", "t");
    CLogStorage* const storage = App().FindStorage("s");
    ASSERT_NE(storage, nullptr);
    storage->TEST_SetWakeFlushBytes(1000);
    for (int k = 0; k < 20; ++k) handle(CPellix::LvlInfo).Write("record %d", k);
    // Only a pass can take the lines before PellixFini; the bound keeps a broken wake from
    // hanging the suite.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (storage->TEST_PendingLines() != 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    EXPECT_EQ(storage->TEST_PendingLines(), 0u);
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("s")).size(), 20u);
}

}  // namespace
}  // namespace Pellix
