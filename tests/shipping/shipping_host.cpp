// shipping_host: the host of the shipping and viewing tests. Writes records of every level
// into storage "orders" (tag "shop"), some with messages of several lines, and rolls its file
// over at every flush, so a shipper meets many roll-overs.
//
//   shipping_host <logDir> <plain|numbered|encrypted> <records> [<pause ms> [<period s>]]
//
// Record k (from 1) has the message "order <k>" and, every fifth, two more lines
// ("\r\n  item a\r\n  item b"). With a pause the records are spread over time; the timer
// flushes every <period> seconds (default 1). Ends with PellixFini; exit status 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <pellix/Pellix.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: shipping_host DIR plain|numbered|encrypted RECORDS [PAUSE_MS "
                     "[PERIOD_S]]\n");
        return 2;
    }
    const std::string mode = argv[2];
    const long records = std::atol(argv[3]);
    const int pauseMs = argc > 4 ? std::atoi(argv[4]) : 0;
    const int period = argc > 5 ? std::atoi(argv[5]) : 1;
    const bool encrypt = mode == "encrypted";
    const bool serial = mode != "plain";
    // Every level, 7 days kept, a size limit of 0 (a roll-over at every flush), no disk watch.
    if (PellixInit(argv[1], period, 0, encrypt, serial, 7, 0, false) != 1) return 1;
    static const CPellix::Lvl kLevels[] = {
        CPellix::LvlInfo,      CPellix::LvlError,    CPellix::LvlWarning,
        CPellix::LvlDebug,     CPellix::LvlCritical, CPellix::LvlNotice,
        CPellix::LvlEmergency, CPellix::LvlAlert,    CPellix::LvlUIAction};
    CPellix log;
    log.storage("orders", "shop");
    for (long k = 1; k <= records; ++k) {
        std::string message = "order " + std::to_string(k);
        if (k % 5 == 0) message += "\r\n  item a\r\n  item b";
        log.Write2(kLevels[k % 9], message);
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    PellixFini();
    return 0;
}
