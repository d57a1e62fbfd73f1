/*
 * Builds the text and sizes the benchmarks share. A record depends on its index alone, so threads
 * can make records without shared counters and repeated runs write the same text. NumberedLine
 * formats what MakeRecord returns, and the run's sizes follow the flag that main sets before it
 * registers cases.
 */
#include "Workload.h"

#include <array>
#include <cstdio>

namespace Pellix::Bench {
namespace {

constexpr size_t kAccounts = 64;

const std::array<std::string, kAccounts>& Accounts() {
    // Built once and never changed, so the c_str() pointers in records stay valid.
    static const std::array<std::string, kAccounts> accounts = [] {
        std::array<std::string, kAccounts> a;
        for (size_t i = 0; i < kAccounts; ++i) {
            char buf[32];
            // Ten digits keep each account at 15 characters: i = 1 gives ACCT-7000007919.
            std::snprintf(buf, sizeof buf, "ACCT-%010zu", 7000000000u + i * 7919u);
            a[i] = buf;
        }
        return a;
    }();
    return accounts;
}

// Values are matched to Scale's fields by position, so a new field must be placed alike in both
// constants.
constexpr Scale kFull{2'000'000, 500'000, 2'000'000,   3'200'000, 2.0, 2'000,
                      2,         1'000,   200'000'000, 1.0,       8,   1ull << 30};
constexpr Scale kQuick{40'000, 10'000, 40'000,    64'000, 0.2, 40,
                       1,      100,    4'000'000, 0.1,    1,   1ull << 30};
bool g_quick = false;

}  // namespace

const char* const kLongNote =
    "partial fill routed via the primary venue, remainder resting on the book at a limit price";

Record MakeRecord(uint64_t i) {
    // The ranges keep the widths fixed: orders run from 1000000 to 9999999, prices from 100000.00
    // to 100999.99. Record 150000 gets 1150000, 100500.00 and account 48.
    return Record{static_cast<int>(1'000'000 + i % 9'000'000),
                  100'000.0 + static_cast<double>(i % 100'000) / 100.0,
                  Accounts()[i % kAccounts].c_str()};
}

std::string NumberedLine(uint64_t i, int seq, bool longNote) {
    const Record r = MakeRecord(i);
    char msg[256];
    if (longNote)
        std::snprintf(msg, sizeof msg, kLongFormat, r.order, r.price, r.account, kLongNote);
    else
        std::snprintf(msg, sizeof msg, kFormat, r.order, r.price, r.account);
    char line[512];
    // The time is a constant, so equal arguments give equal bytes; CheckHandLine passes the same
    // 12:34:56.789.
    const int n = std::snprintf(line, sizeof line, "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n",
                                kTag, seq, 12, 34, 56, 789, "info", msg);
    return std::string(line, static_cast<size_t>(n));
}

void SetQuick(bool quick) { g_quick = quick; }
const Scale& CurrentScale() { return g_quick ? kQuick : kFull; }

std::string Thousands(uint64_t n) {
    std::string count = std::to_string(n);
    // Going from the right keeps the positions still to come valid: 1234567 becomes 1234,567, then
    // 1,234,567. Stopping at 3 avoids a leading comma.
    for (size_t i = count.size(); i > 3; i -= 3) count.insert(i - 3, ",");
    return count;
}

}  // namespace Pellix::Bench
