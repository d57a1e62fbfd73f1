// fork() while the library runs: the child starts with none of the parent's pending lines and
// none of its locks held. A child that only exits or execs writes nothing and never hangs, also
// when it was forked while the timer thread stood inside a flush; a child that logs on, after
// its own PellixInit and bindings, gets its own records written; one that lives on keeps no
// hold on the parent's day file. The parent's records are in its file exactly once.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "support/ThreadStopper.h"

#if defined(__SANITIZE_ADDRESS__)
// What the parent's other threads held on their stacks is unreachable in a child, where those
// threads do not exist, and can never be freed there: not a leak the child could mend.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

enum class Child { kExits, kExecs, kFinishesAndExits, kLogsOn, kLivesOn };

const char* NameOf(Child child) {
    switch (child) {
        case Child::kExits:
            return "exits";
        case Child::kExecs:
            return "execs";
        case Child::kFinishesAndExits:
            return "calls PellixFini and exits";
        case Child::kLogsOn:
            return "logs on";
        case Child::kLivesOn:
            return "lives on";
    }
    return "?";
}

constexpr int kParentRecords = 40;
constexpr int kChildRecords = 25;

class ForkTest : public LibraryTest {
  protected:
    std::string ChildDir() const { return m_Dir.Join("child"); }
    std::string ChildFile() const { return ChildDir() + Sep() + "child" + kToday + ".log"; }

    // Back to a library freshly loaded, without the files of the case before.
    void Forget() {
        App().TEST_Reset(&m_Env, &m_Provider);
        (void)Env::Default()->RemoveFile(DayFile("parent"));
        (void)Env::Default()->RemoveFile(ChildFile());
    }

    void WriteParentRecords() {
        CPellix log;
        log.storage("parent", "p");
        for (int i = 0; i < kParentRecords; ++i) log.Write2(CPellix::LvlInfo, "parent %d", i);
    }

    // In the child: does what `child` says, then ends. `go` is read once to learn when a child
    // that lives on may end.
    [[noreturn]] void RunChild(Child child, int go) {
        switch (child) {
            case Child::kExits:
                std::exit(0);
            case Child::kExecs:
                ::execl("/bin/true", "true", static_cast<char*>(nullptr));
                ::_exit(127);
            case Child::kFinishesAndExits:
                PellixFini();
                std::exit(0);
            case Child::kLogsOn: {
                if (PellixInit(ChildDir().c_str(), 3600, 0, false, true, 7, 100, false) != 1) {
                    ::_exit(3);
                }
                CPellix log;
                log.storage("child", "c");
                for (int i = 0; i < kChildRecords; ++i) log.Write2(CPellix::LvlInfo, "child %d", i);
                PellixFini();
                std::exit(0);
            }
            case Child::kLivesOn: {
                char byte = 0;
                (void)::read(go, &byte, 1);
                std::exit(0);
            }
        }
        ::_exit(4);
    }

    // The child's exit status; -1 when it had to be killed after a bound.
    static int Reap(pid_t pid) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            if (std::chrono::steady_clock::now() > giveUp) {
                ::kill(pid, SIGKILL);
                (void)::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Forks with the parent's records pending, runs `child`, and lets the parent go on with
    // `whileChildLives` before a child that lives on is told to end.
    void ForkAndCheck(Child child, const std::function<void()>& whileChildLives) {
        SCOPED_TRACE(std::string("a child that ") + NameOf(child));
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeEnds[1]);
            RunChild(child, pipeEnds[0]);
        }
        ::close(pipeEnds[0]);
        whileChildLives();
        ::close(pipeEnds[1]);
        ASSERT_EQ(Reap(pid), 0) << "the child hung or failed";
    }

    // The parent's records, each once and in order; then the child's, if it logged.
    void CheckFiles(Child child) {
        const std::vector<std::string> lines = LinesOf(DayFile("parent"));
        ASSERT_EQ(lines.size(), static_cast<size_t>(kParentRecords));
        for (int i = 0; i < kParentRecords; ++i) {
            EXPECT_NE(lines[static_cast<size_t>(i)].find("parent " + std::to_string(i)),
                      std::string::npos)
                << lines[static_cast<size_t>(i)];
        }
        const std::string childFile = ChildDir() + Sep() + "child" + kToday + ".log";
        if (child != Child::kLogsOn) {
            EXPECT_FALSE(Exists(childFile));
            return;
        }
        const std::vector<std::string> childLines = LinesOf(childFile);
        ASSERT_EQ(childLines.size(), static_cast<size_t>(kChildRecords));
        for (int i = 0; i < kChildRecords; ++i) {
            EXPECT_NE(childLines[static_cast<size_t>(i)].find("child " + std::to_string(i)),
                      std::string::npos);
        }
        EXPECT_FALSE(Exists(ChildDir() + Sep() + "parent" + kToday + ".log"));
    }
};

// A child that logs on starts a timer thread of its own, which ThreadSanitizer cannot follow
// in a child of a process with threads.
#if defined(__SANITIZE_THREAD__)
constexpr Child kChildren[] = {Child::kExits, Child::kExecs, Child::kFinishesAndExits,
                               Child::kLivesOn};
#else
constexpr Child kChildren[] = {Child::kExits, Child::kExecs, Child::kFinishesAndExits,
                               Child::kLogsOn, Child::kLivesOn};
#endif

TEST_F(ForkTest, WithLinesPendingTheChildWritesNoneOfThem) {
    for (Child child : kChildren) {
        ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 3600, 0, false, true, 7, 100, false), 1);
        WriteParentRecords();
        ForkAndCheck(child, [this] {
            // Nothing of the parent's is on disk while the child runs or after it ended.
            EXPECT_FALSE(Exists(DayFile("parent")));
        });
        EXPECT_FALSE(Exists(DayFile("parent")));
        PellixFini();
        CheckFiles(child);
        Forget();
    }
}

TEST_F(ForkTest, WhileTheTimerStandsInsideAFlushTheChildNeverHangs) {
    for (Child child : kChildren) {
        ThreadStopper stopper;
        // Passes back to back; the first write of a flush stops with the file open and the
        // flush's locks held.
        m_Env.StopAtNth(Op::Append, 1, [&stopper] { stopper.StopHere(); });
        ASSERT_EQ(PellixInit(m_Dir.path().c_str(), 0, 0, false, true, 7, 100, false), 1);
        WriteParentRecords();
        ASSERT_TRUE(stopper.WaitForStop());
        // A host thread waits meanwhile for a pass that writes everything (PellixFlush): the
        // child holds no trace of that wait either.
        std::thread waiter([] { (void)PellixFlush(60 * 1000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ForkAndCheck(child, [&] {
            // The parent goes on at once: the stopped write fails, the next pass writes
            // everything, with the child alive (it holds no lock on the file).
            stopper.Release();
            CLogStorage* const storage = App().FindStorage("parent");
            ASSERT_NE(storage, nullptr);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (LinesOf(DayFile("parent")).size() < static_cast<size_t>(kParentRecords) &&
                   std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_EQ(LinesOf(DayFile("parent")).size(), static_cast<size_t>(kParentRecords));
        });
        waiter.join();
        PellixFini();
        CheckFiles(child);
        m_Env.ClearFaults();
        Forget();
    }
}

}  // namespace
}  // namespace Pellix
