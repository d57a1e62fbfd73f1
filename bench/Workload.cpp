#include "Workload.h"

#include <array>
#include <cstdio>

namespace Pellix::Bench {
namespace {

constexpr size_t kAccounts = 64;

const std::array<std::string, kAccounts>& Accounts() {
    static const std::array<std::string, kAccounts> accounts = [] {
        std::array<std::string, kAccounts> a;
        for (size_t i = 0; i < kAccounts; ++i) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "ACCT-%010zu", 7000000000u + i * 7919u);
            a[i] = buf;
        }
        return a;
    }();
    return accounts;
}

constexpr Scale kFull{2'000'000, 2'000'000, 1'000, 200'000'000, 1.0, 8, 1ull << 30};
constexpr Scale kQuick{40'000, 40'000, 100, 4'000'000, 0.1, 1, 1ull << 30};
bool g_quick = false;

}  // namespace

Record MakeRecord(uint64_t i) {
    return Record{static_cast<int>(1'000'000 + i % 9'000'000),
                  100'000.0 + static_cast<double>(i % 100'000) / 100.0,
                  Accounts()[i % kAccounts].c_str()};
}

std::string NumberedLine(uint64_t i, int seq) {
    const Record r = MakeRecord(i);
    char msg[128];
    std::snprintf(msg, sizeof msg, kFormat, r.order, r.price, r.account);
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n",
                                kTag, seq, 12, 34, 56, 789, "info", msg);
    return std::string(line, static_cast<size_t>(n));
}

uint64_t WriterRecords(int threads) {
    return threads == 4 ? CurrentScale().records / 4 : CurrentScale().records;
}

void SetQuick(bool quick) { g_quick = quick; }
bool IsQuick() { return g_quick; }
const Scale& CurrentScale() { return g_quick ? kQuick : kFull; }

}  // namespace Pellix::Bench
