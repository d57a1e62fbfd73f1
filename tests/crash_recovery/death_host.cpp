// death_host: a host process for the death-recovery test, which ends the way a process dies.
//
//   death_host <logDir> <readyFile> <run> <records> <writers> <encrypt: 0|1> <death> <delayUs>
//
// Starts the library with a timer period of an hour (so no pass writes while it runs),
// numbered lines, encrypted or not, 1 MiB files, and writes <records> records on storage
// "s0", from <writers> threads at once, whose messages are "run <run> rec <k>" for k = 0,
// 1, ...: every k once. Once every call has returned it creates <readyFile>. Then, when
// <delayUs> is 0 or more, it asks for a flush and lets <delayUs> microseconds pass, so the
// death comes before, inside or after that flush; and then it ends by <death>:
//   none    PellixFini, then exit code 0
//   wait    sleeps until it is killed (SIGKILL, or TerminateProcess on Windows)
//   abort   abort()
//   segv    SIGSEGV (POSIX)
//   term    SIGTERM, whose default action ends the process (POSIX)
//   exit    _exit (POSIX), ExitProcess (Windows): no destructor, no atexit handler runs
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <pellix/Pellix.h>

#ifdef _WIN32
#include "platform/win32/WindowsInclude.h"
#else
#include <unistd.h>
#endif

namespace {

void WriteRecords(int run, long records, std::atomic<long>* next) {
    CPellix log;
    log.storage("s0", "t0");
    for (long k = next->fetch_add(1); k < records; k = next->fetch_add(1)) {
        log(CPellix::LvlInfo).Write("run %d rec %ld", run, k);
    }
}

[[noreturn]] void Die(const std::string& death) {
    if (death == "abort") std::abort();
#ifdef _WIN32
    if (death == "exit") ::ExitProcess(7);
#else
    if (death == "segv") (void)std::raise(SIGSEGV);
    if (death == "term") (void)std::raise(SIGTERM);
    if (death == "exit") ::_exit(7);
#endif
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 9) return 2;
    const std::string logDir = argv[1];
    const std::string readyFile = argv[2];
    const int run = std::atoi(argv[3]);
    const long records = std::atol(argv[4]);
    const int writers = std::atoi(argv[5]);
    const bool encrypt = std::atoi(argv[6]) != 0;
    const std::string death = argv[7];
    const long delayUs = std::atol(argv[8]);

    if (PellixInit(logDir.c_str(), 3600, 0, encrypt, true, 7, 1, false) != 1) return 3;
    std::atomic<long> next{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) threads.emplace_back(WriteRecords, run, records, &next);
    for (std::thread& thread : threads) thread.join();
    { std::ofstream(readyFile) << run; }

    if (delayUs >= 0) {
        (void)PellixFlush(-1);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    }
    if (death == "none") {
        PellixFini();
        return 0;
    }
    Die(death);
}
