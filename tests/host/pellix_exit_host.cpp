// A host that writes records and ends without PellixFini, the way a careless server does:
// the library must still put the queued lines on disk and must not hold the process up.
//   pellix_exit_host LOG_DIR TIMER_PERIOD RECORDS
// Writes RECORDS numbered records "record <i>" to the storage "exit" and returns from main.
#include <cstdio>
#include <cstdlib>

#include <pellix/Pellix.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pellix_exit_host LOG_DIR TIMER_PERIOD RECORDS\n");
        return 2;
    }
    const int period = std::atoi(argv[2]);
    const int records = std::atoi(argv[3]);
    if (PellixInit(argv[1], period, 0, false, true, 7, 1024, false) != 1) return 3;
    CPellix log;
    log.storage("exit", "host");
    for (int i = 1; i <= records; ++i) log.Write2(CPellix::LvlInfo, "record %d", i);
    return 0;
}
