// A child of fork never keeps its parent's pending stores: a parent that dies leaves its stores
// free for the next storage of the name, which writes their lines while the child still lives;
// and so for a store the parent had itself taken over and not yet written, whatever the
// parent's threads were doing at the fork: inside a flush that holds the storage's locks, or
// making a storage that is not registered anywhere yet. Had the child kept its copies of the
// descriptors, they would keep the stores' locks, and the stores would pass for a live
// process's. Nor does it keep a line file a flush of its parent had open: the parent writes it
// again while the child lives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "format/FileNames.h"
#include "storage_fixture.h"
#include "support/ThreadStopper.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

class ForkStoreTest : public StorageTest {
  protected:
    static std::vector<std::string> Queue(CLogStorage& storage, int first, int count) {
        std::vector<std::string> lines;
        for (int i = first; i < first + count; ++i) {
            const std::string line = "line " + std::to_string(i) + "\r\n";
            const Draw draw = storage.NextDraw(20240226);
            EXPECT_TRUE(storage.QueueDrawn(line, draw));
            lines.push_back(line);
        }
        return lines;
    }

    std::vector<std::string> Stores() const {
        std::vector<std::string> stores;
        for (const std::string& name : ListNames(logDir)) {
            if (ParsePendingStoreName(name, false, nullptr)) stores.push_back(name);
        }
        return stores;
    }

    static std::string Joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& line : lines) all += line;
        return all;
    }

    // Forks a child that lets go of `storage` (as the library's fork handler does) and lives
    // on until told to end; runs `whileChildLives` in the parent once it has.
    void WithChild(CLogStorage& storage, const std::function<void()>& whileChildLives) {
        int closed[2];
        int go[2];
        ASSERT_EQ(::pipe(closed), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            storage.AbandonAfterFork();
            char byte = 1;
            if (::write(closed[1], &byte, 1) != 1) ::_exit(3);
            if (::read(go[0], &byte, 1) < 0) ::_exit(4);
            ::_exit(0);
        }
        char byte = 0;
        ASSERT_EQ(::read(closed[0], &byte, 1), 1);
        whileChildLives();
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {closed[0], closed[1], go[0], go[1]}) ::close(fd);
    }

    // In a process of its own (the parent): runs `setup`, then `work` on a thread stopped at
    // the n-th call of `op` from then on, forks a child there that lives on without calling the
    // library, and dies. Then, while the child still lives, the next storage of the name writes
    // `expected` and leaves no store.
    void ParentForksWhileStoppedAndDies(const std::function<void()>& setup, Op op, int n,
                                        const std::function<void()>& work,
                                        const std::vector<std::string>& expected) {
        int go[2];
        int ready[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            ::close(go[1]);
            setup();
            ThreadStopper stopper;
            env.StopAtNth(op, n, [&stopper] { stopper.StopHere(); });
            std::thread([&] {
                work();
                stopper.Done();
            }).detach();
            if (!stopper.WaitForStop()) ::_exit(5);
            const pid_t child = ::fork();
            if (child < 0) ::_exit(6);
            if (child == 0) {
                // Past the fork's handlers; lives until the test closes its end of the pipe.
                char byte = 1;
                if (::write(ready[1], &byte, 1) != 1) ::_exit(7);
                (void)::read(go[0], &byte, 1);
                ::_exit(0);
            }
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "no child was forked";
        ::close(ready[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(parent, &status, 0), parent);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the parent did not stop";
        auto next = Make("orders");
        next.reset();
        EXPECT_EQ(Read("orders20240226.log"), Joined(expected));
        EXPECT_EQ(Stores(), std::vector<std::string>{}) << "every store written and gone";
        ::close(go[1]);
    }

    // With a child living on, `parent` dies; the next storage of its name writes `expected`
    // and leaves no store.
    void ParentDiesWhileChildLives(CLogStorage& parent, const std::vector<std::string>& expected) {
        WithChild(parent, [&] {
            parent.TEST_Die();
            auto next = Make("orders");
            next.reset();
            EXPECT_EQ(Read("orders20240226.log"), Joined(expected));
            EXPECT_EQ(Stores(), std::vector<std::string>{}) << "every store written and gone";
        });
    }
};

TEST_F(ForkStoreTest, AParentsStoreIsFreeOnceTheParentDiesWhileTheChildLives) {
    FreshLogDir();
    auto parent = Make("orders");
    ASSERT_FALSE(parent->TEST_StorePath().empty());
    const std::vector<std::string> expected = Queue(*parent, 0, 40);
    ParentDiesWhileChildLives(*parent, expected);
}

TEST_F(ForkStoreTest, AStoreTheParentHadTakenOverIsFreeToo) {
    FreshLogDir();
    // A storage that died before: its store is taken over by the parent's storage, which
    // cannot write it yet.
    auto earlier = Make("orders");
    std::vector<std::string> expected = Queue(*earlier, 0, 20);
    earlier->TEST_Die();
    env.FailNth(Op::OpenLineFile, 1, StatusCode::kIOError, true);
    auto parent = Make("orders");
    env.ClearFaults();
    for (const std::string& line : Queue(*parent, 20, 20)) expected.push_back(line);
    ASSERT_EQ(Stores().size(), 2u);
    ParentDiesWhileChildLives(*parent, expected);
}

TEST_F(ForkStoreTest, AForkInsideAFlushOrAStoragesMakingLeavesEveryStoreFree) {
    // The parent holds a store that a storage which died before left (20 lines) when it forks.
    const auto leaveAStore = [this] {
        auto earlier = Make("orders");
        (void)Queue(*earlier, 0, 20);
        earlier->TEST_Die();
    };
    const auto linesUpTo = [](int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i) + "\r\n");
        return lines;
    };
    std::unique_ptr<CLogStorage> parent;
    {
        SCOPED_TRACE("inside a flush that holds its locks, a store taken over still unwritten");
        FreshLogDir();
        ParentForksWhileStoppedAndDies(
            [&] {
                leaveAStore();
                env.FailNth(Op::OpenLineFile, 1, StatusCode::kIOError, true);
                parent = Make("orders");
                env.ClearFaults();
                (void)Queue(*parent, 20, 20);
            },
            Op::OpenLineFile, 1, [&] { (void)parent->Flush(7); }, linesUpTo(40));
    }
    {
        SCOPED_TRACE("inside the making of a storage, writing the store it took over");
        FreshLogDir();
        ParentForksWhileStoppedAndDies(
            leaveAStore, Op::OpenLineFile, 1, [&] { parent = Make("orders"); }, linesUpTo(20));
    }
}

TEST_F(ForkStoreTest, AForkWhileAFlushHasItsLineFileOpenLeavesTheFileToTheParent) {
    FreshLogDir();
    auto storage = Make("orders");
    std::vector<std::string> expected = Queue(*storage, 0, 20);
    int go[2];
    int ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    ThreadStopper stopper;
    env.StopAtNth(Op::Append, 1, [&stopper] { stopper.StopHere(); });
    // The stopped write fails once released: its lines wait for the next flush.
    std::thread flusher([&] {
        (void)storage->Flush(7);
        stopper.Done();
    });
    ASSERT_TRUE(stopper.WaitForStop());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past the fork's handlers; lives until the parent closes its end of the pipe, calling
        // nothing of the library.
        ::close(go[1]);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(7);
        (void)::read(go[0], &byte, 1);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    stopper.Release();
    flusher.join();
    env.ClearFaults();
    for (const std::string& line : Queue(*storage, 20, 20)) expected.push_back(line);
    EXPECT_TRUE(storage->Flush(7)) << "the child holds the line file";
    EXPECT_EQ(Read("orders20240226.log"), Joined(expected));
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

}  // namespace
}  // namespace Pellix
