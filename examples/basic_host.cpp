// basic_host: a small host of the Pellix library.
//
// Logs a few records of each kind into a folder (default ./demo-logs): plain lines, numbered
// lines and encrypted lines, each with a content record, in three subfolders, since encryption
// and numbering are switches of the whole library. It then lists every file it wrote, printing
// plain files as they are and encrypted files line by line through CPellix::DecryptMessage.
//
// Usage: basic_host [log-folder]
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <pellix/Pellix.h>

namespace fs = std::filesystem;

namespace {

struct Run {
    const char* folder;
    bool encrypt;
    bool serial;
};

bool LogSome(const fs::path& dir, const Run& run) {
    // One-second period, every level, 7 days kept, files rolled over at 10 MiB, disk watch on.
    if (PellixInit(dir.string().c_str(), 1, 0, run.encrypt, run.serial, 7, 10, true) != 1) {
        std::cerr << "basic_host: PellixInit failed for " << dir << "\n";
        return false;
    }
    CPellix log;
    log.storage("orders", "demo");
    log(CPellix::LvlInfo).Write("host started (%s lines)", run.folder);
    log(CPellix::LvlWarning).Write(std::string("disk check: 100% of the quota is free"));
    log.Write2(CPellix::LvlDebug, "written whatever the level mask");
    log(CPellix::LvlNotice)
        .Content("{\"order\": 4711, \"amount\": \"19.90\"}", "order %d received", 4711);

    CPellix audit(log);
    audit.storage("audit", "login");
    audit(CPellix::LvlUIAction).Write("user %s signed in", "alice");
    PellixFini();  // writes what is still queued
    return true;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Show(const fs::path& file) {
    const std::string bytes = ReadAll(file);
    std::cout << "--- " << file.string() << " (" << bytes.size() << " bytes)\n";
    const std::string name = file.filename().string();
    if (name.size() < 8 || name.compare(name.size() - 8, 8, ".log.enc") != 0) {
        std::cout << bytes;
        if (!bytes.empty() && bytes.back() != '\n') std::cout << "\n";
        return;
    }
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        CString plain;
        if (CPellix::DecryptMessage(CString(line), plain) == 1) {
            std::cout << "  " << line.substr(0, 24) << "...  ->  " << plain.GetString();
            if (plain.GetLength() == 0 || plain[plain.GetLength() - 1] != '\n') std::cout << "\n";
        } else {
            std::cout << "  " << line << "  (not decryptable)\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path("demo-logs");
    const std::vector<Run> runs = {
        {"plain", false, false},
        {"numbered", false, true},
        {"encrypted", true, false},
    };
    for (const Run& run : runs) {
        if (!LogSome(root / run.folder, run)) return 1;
    }

    for (const Run& run : runs) {
        std::vector<fs::path> files;
        std::error_code error;
        for (fs::recursive_directory_iterator it(root / run.folder, error), end;
             !error && it != end; it.increment(error)) {
            if (it->is_regular_file()) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) Show(file);
    }
    return 0;
}
