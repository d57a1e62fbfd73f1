// A host that writes records and ends without PellixFini, the way a careless server does:
// the library must still put the queued lines on disk and must not hold the process up.
//   pellix_exit_host LOG_DIR TIMER_PERIOD RECORDS [WRITERS]
// Writes RECORDS numbered records "record <i>" to the storage "exit" and returns from main.
// With WRITERS, that many threads write "writer <t> <i>" to the storage "busy" from the start
// and are still writing when main returns.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <pellix/Pellix.h>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: pellix_exit_host LOG_DIR TIMER_PERIOD RECORDS [WRITERS]\n");
        return 2;
    }
    const int period = std::atoi(argv[2]);
    const int records = std::atoi(argv[3]);
    const int writers = argc == 5 ? std::atoi(argv[4]) : 0;
    if (PellixInit(argv[1], period, 0, false, true, 7, 1024, false) != 1) return 3;
    std::atomic<int> started{0};
    for (int t = 0; t < writers; ++t) {
        std::thread([t, &started] {
            CPellix log;
            log.storage("busy", "w");
            started.fetch_add(1);
            for (int i = 0;; ++i) log.Write2(CPellix::LvlInfo, "writer %d %d", t, i);
        }).detach();
    }
    while (started.load() < writers) std::this_thread::yield();
    CPellix log;
    log.storage("exit", "host");
    for (int i = 1; i <= records; ++i) log.Write2(CPellix::LvlInfo, "record %d", i);
    return 0;
}
