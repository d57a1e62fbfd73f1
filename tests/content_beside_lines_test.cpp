// A content write and the line writers of the same storage: lines are queued while a content
// file's disk work is under way, and both end up where they belong.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/testing/EnvWrapper.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

// Holds the first file creation (the content file's) until Release.
class GateEnv : public EnvWrapper {
  public:
    using EnvWrapper::EnvWrapper;

    Status CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (!m_bPassed) {
                m_bEntered = true;
                m_Changed.notify_all();
                m_Changed.wait(lock, [this] { return m_bReleased; });
                m_bPassed = true;
            }
        }
        return EnvWrapper::CreateOrTruncate(path, file);
    }

    void WaitEntered() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_bEntered; });
    }

    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bReleased = true;
        m_Changed.notify_all();
    }

  private:
    std::mutex m_Mutex;  // guards the flags
    std::condition_variable m_Changed;
    bool m_bEntered = false;
    bool m_bReleased = false;
    bool m_bPassed = false;
};

using ContentBesideLinesTest = StorageTest;

TEST_F(ContentBesideLinesTest, LinesAreQueuedWhileAContentFileIsWritten) {
    GateEnv gate(&env);
    context.env = &gate;
    std::unique_ptr<CLogStorage> storage = Make();
    const int index = storage->NextSeqNo(true);
    std::thread content([&] { storage->AppendContent(index, CString("payload\r\n"), true); });
    gate.WaitEntered();

    std::string expected;
    for (int i = 0; i < 100; ++i) expected += NumberedLine(index + 1 + i);
    std::future<void> lines = std::async(std::launch::async, [&] {
        for (int i = 0; i < 100; ++i) {
            const std::string line = NumberedLine(storage->NextSeqNo(true));
            storage->QueueUndrawn(line);
        }
    });
    // Waiting on the content write, the writer would never finish while the gate is shut; the
    // bound only keeps a failing run from hanging.
    const bool queuedMeanwhile =
        lines.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    gate.Release();
    content.join();
    lines.wait();
    EXPECT_TRUE(queuedMeanwhile);

    storage->Flush(7);
    EXPECT_EQ(Read("orders20240226.log"), expected);
    EXPECT_EQ(Read("orders20240226" + std::string(1, env.PathSeparator()) + "20240226_" +
                   std::to_string(index) + ".log"),
              "payload\r\n");
    EXPECT_EQ(storage->TEST_PendingContents(), 0u);
}

}  // namespace
}  // namespace Pellix
