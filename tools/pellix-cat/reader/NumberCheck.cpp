// NumberCheck: gaps and repeats among a day's numbers.
#include "NumberCheck.h"

#include <algorithm>

namespace Pellix::Cat {

namespace {

// Longer lists are cut, with the count of what was left out.
constexpr size_t kListed = 20;

std::string Range(int64_t low, int64_t high) {
    return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

void AppendList(std::string* out, const std::string& title, const std::vector<std::string>& items) {
    if (items.empty()) return;
    *out += "  " + title + ": ";
    for (size_t i = 0; i < items.size() && i < kListed; ++i) {
        if (i > 0) *out += ", ";
        *out += items[i];
    }
    if (items.size() > kListed) *out += ", ... " + std::to_string(items.size() - kListed) + " more";
    *out += "\n";
}

}  // namespace

bool IsLostLinesMessage(const std::string& message) {
    size_t digits = 0;
    while (digits < message.size() && message[digits] >= '0' && message[digits] <= '9') ++digits;
    static const std::string kText = " lines lost while the log could not be written, numbers ";
    return digits > 0 && message.compare(digits, kText.size(), kText) == 0;
}

std::string NumberCheck::Report(bool* complete) const {
    std::vector<int64_t> numbers = m_Numbers;
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> missing;
    std::vector<std::string> twice;
    uint64_t missingCount = 0;
    int64_t expected = m_bFromOne || numbers.empty() ? 1 : numbers.front();
    for (size_t i = 0; i < numbers.size();) {
        const int64_t n = numbers[i];
        size_t same = 1;
        while (i + same < numbers.size() && numbers[i + same] == n) ++same;
        if (n > expected) {
            missing.push_back(Range(expected, n - 1));
            missingCount += static_cast<uint64_t>(n - expected);
        }
        if (same > 1) twice.push_back(std::to_string(n) + " x" + std::to_string(same));
        expected = n + 1;
        i += same;
    }

    std::string out = "storage " + m_sStorage + ", day " + std::to_string(m_nDay) + ": " +
                      std::to_string(numbers.size() + m_nUnnumbered) + " records";
    if (!numbers.empty()) {
        out += ", numbers " + std::to_string(numbers.front()) + " to " +
               std::to_string(numbers.back());
    }
    if (!m_bFromOne) out += " (written after midnight into the next day's file)";
    out += "\n";
    const auto count = [](size_t n) { return " (" + std::to_string(n) + ")"; };
    AppendList(&out, "missing " + std::to_string(missingCount) + " numbers", missing);
    AppendList(&out, "more than once" + count(twice.size()), twice);
    AppendList(&out, "lines-lost records" + count(m_LostLines.size()), m_LostLines);
    AppendList(&out, "stored as \"Hash Fail!\"" + count(m_HashFails.size()), m_HashFails);
    AppendList(&out, "damaged lines" + count(m_Damaged.size()), m_Damaged);
    if (m_nUnnumbered > 0) {
        out += "  without numbers: " + std::to_string(m_nUnnumbered) +
               " records (an unnumbered series cannot be checked)\n";
    }
    *complete = missing.empty() && twice.empty() && m_LostLines.empty() && m_HashFails.empty() &&
                m_Damaged.empty() && m_nUnnumbered == 0 && !numbers.empty();
    if (numbers.empty() && m_nUnnumbered == 0) out += "  no numbered records\n";
    out += *complete ? "  complete: every number once\n" : "  NOT complete\n";
    return out;
}

}  // namespace Pellix::Cat
