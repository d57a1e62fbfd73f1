// SharedMutex, the registry's reader/writer lock: readers share it, a writer excludes everybody,
// and the try forms answer at once (the unload at process exit relies on them never waiting).
#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/SharedMutex.h"

namespace Pellix {
namespace {

struct Tries {
    bool shared = false;
    bool exclusive = false;
};

// What another thread gets from the try forms while this one holds the lock as it does.
Tries TryFromAnotherThread(SharedMutex& mutex) {
    Tries tries;
    std::thread other([&] {
        tries.shared = mutex.try_lock_shared();
        if (tries.shared) mutex.unlock_shared();
        tries.exclusive = mutex.try_lock();
        if (tries.exclusive) mutex.unlock();
    });
    other.join();
    return tries;
}

TEST(SharedMutex, TryFormsFollowTheHoldersMode) {
    SharedMutex mutex;
    Tries free = TryFromAnotherThread(mutex);
    EXPECT_TRUE(free.shared);
    EXPECT_TRUE(free.exclusive);
    {
        std::shared_lock<SharedMutex> reader(mutex);
        Tries whileRead = TryFromAnotherThread(mutex);
        EXPECT_TRUE(whileRead.shared) << "readers share";
        EXPECT_FALSE(whileRead.exclusive) << "a writer waits for readers";
    }
    {
        std::unique_lock<SharedMutex> writer(mutex);
        Tries whileWritten = TryFromAnotherThread(mutex);
        EXPECT_FALSE(whileWritten.shared);
        EXPECT_FALSE(whileWritten.exclusive);
    }
    Tries released = TryFromAnotherThread(mutex);
    EXPECT_TRUE(released.shared);
    EXPECT_TRUE(released.exclusive);
}

TEST(SharedMutex, WritersExcludeEachOther) {
    SharedMutex mutex;
    int counter = 0;  // guarded by mutex
    auto add = [&] {
        for (int i = 0; i < 20000; ++i) {
            std::unique_lock<SharedMutex> lock(mutex);
            ++counter;
        }
    };
    std::thread a(add), b(add);
    a.join();
    b.join();
    std::shared_lock<SharedMutex> lock(mutex);
    EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace Pellix
