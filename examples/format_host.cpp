// format_host: a host that uses the Pellix front end for C++ programs.
//
// Settings by name, records formatted and checked at compile time ({} formats), macros that
// evaluate their arguments only for accepted levels and can say where they stand, printf
// forms that take std::string, crit records written at once, and a flush on demand. It then
// prints the day's file.
//
// Usage: format_host [log-folder]   (default ./demo-logs/front-end)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <pellix/Format.h>
#include <pellix/Pellix.h>

namespace fs = std::filesystem;

namespace {

// What a masked debug record would cost to compute; never called while debug is masked.
std::string ExpensiveDump() { return std::string(1000, '#'); }

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("demo-logs") / "front-end";

    Pellix::Settings settings;
    settings.directory = dir.string();
    settings.serial = true;
    settings.levelMask = ~static_cast<long>(CPellix::LvlDebug);  // every level but debug
    if (!Pellix::Init(settings)) {
        std::cerr << "format_host: cannot log into " << dir << "\n";
        return 1;
    }
    Pellix::SetFlushLevels(CPellix::LvlEmergency | CPellix::LvlAlert | CPellix::LvlCritical);

    CPellix log;
    log.storage("orders", "front");
    const std::string account = "ACC-0042";
    Pellix::Info(log, "order {} accepted for {}", 4711, account);
    PELLIX_NOTICE(log, "order {} filled at {:.2f}", 4711, 19.9);
    PELLIX_DEBUG(log, "state {}", ExpensiveDump());  // masked: ExpensiveDump is not called
    PELLIX_WARNING_HERE(log, "retry {} of {}", 1, 3);
    PELLIX_CRITICAL(log, "ledger {} out of balance", account);  // on disk within milliseconds
    log(CPellix::LvlInfo).Write("account %s, printf form", account);

    if (PellixFlush(10000) != 1) std::cerr << "format_host: lines still pending\n";
    PellixFini();

    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::cout << "--- " << entry.path().string() << "\n" << bytes.str();
    }
    return 0;
}
