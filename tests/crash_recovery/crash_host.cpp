// crash_host: a host process for the crash-recovery test.
//
//   crash_host <logDir> <readyFile> <run> <storages> <encrypt: 0|1> [<records>]
//
// Starts the library (timer period 0, numbered lines, encrypted or not, 1 MiB files), binds the
// storages s0, s1,
// ... with tags t0, t1, ..., creates <readyFile>, and writes on each storage, from a thread of
// its own, records whose message is "run <run> rec <k>"; every eighth record is a content
// record whose payload is the same text. Without <records> it writes until it is killed; with
// it, each storage writes that many records, then the library is finished and the host exits
// with 0.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <pellix/Pellix.h>

namespace {

void WriteRecords(int storage, int run, long records) {
    CPellix log;
    const std::string name = "s" + std::to_string(storage);
    const std::string tag = "t" + std::to_string(storage);
    log.storage(name.c_str(), tag.c_str());
    for (long k = 0; records < 0 || k < records; ++k) {
        const std::string message = "run " + std::to_string(run) + " rec " + std::to_string(k);
        if (k % 8 == 0) {
            log(CPellix::LvlInfo).Content(message.c_str(), "%s", message.c_str());
        } else {
            log(CPellix::LvlInfo).Write("%s", message.c_str());
        }
        // Keeps the files of a long test small; the kill comes at any point all the same.
        if (k % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    const std::string logDir = argv[1];
    const std::string readyFile = argv[2];
    const int run = std::atoi(argv[3]);
    const int storages = std::atoi(argv[4]);
    const bool encrypt = std::atoi(argv[5]) != 0;
    const long records = argc > 6 ? std::atol(argv[6]) : -1;

    if (PellixInit(logDir.c_str(), 0, 0, encrypt, true, 7, 1, false) != 1) return 3;
    // Bound before the test is told, so every storage has recovered its numbering.
    std::vector<CPellix> handles(static_cast<size_t>(storages));
    for (int i = 0; i < storages; ++i) {
        handles[static_cast<size_t>(i)].storage(("s" + std::to_string(i)).c_str(), nullptr);
    }
    { std::ofstream(readyFile) << run; }

    std::vector<std::thread> writers;
    for (int i = 0; i < storages; ++i) writers.emplace_back(WriteRecords, i, run, records);
    for (std::thread& writer : writers) writer.join();
    PellixFini();
    return 0;
}
