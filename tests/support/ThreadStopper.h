// ThreadStopper: holds a thread inside a call until released, as a thread stopped from outside
// would stay there, so a test can look at what that thread left while it stands still.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Pellix {

class ThreadStopper {
  public:
    // Called on the thread to stop (from a FaultEnv::StopAtNth hook): returns once released.
    void StopHere() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_bStopped = true;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_bReleased; });
    }
    // True once a thread stopped; false when the thread ended its work first (Done) or after
    // a generous bound.
    bool WaitForStop() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait_for(lock, std::chrono::seconds(30),
                           [this] { return m_bStopped || m_bDone; });
        return m_bStopped;
    }
    // The thread to stop finished its work without stopping.
    void Done() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bDone = true;
        m_Changed.notify_all();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bReleased = true;
        m_Changed.notify_all();
    }

  private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bStopped = false;
    bool m_bDone = false;
    bool m_bReleased = false;
};

}  // namespace Pellix
