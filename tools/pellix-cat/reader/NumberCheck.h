// NumberCheck: whether the records of one storage and day carry every number from 1 up to the
// highest exactly once.
//
// Numbers count a storage's records since local midnight, from 1, so a complete day holds
// 1..n each once. What breaks that is reported: numbers missing (ranges), numbers seen more
// than once, the library's own "lines lost" records (the range it could not write), records
// stored as "Hash Fail!" (their number is used up unseen), damaged lines, and records without
// numbers (an unnumbered series cannot be checked). Records of the day before that were
// written into this day's first file (queued before midnight) are checked as a group that
// need not start at 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Pellix::Cat {

class NumberCheck {
  public:
    // `fromOne`: the numbers must start at 1 (the day's own files were read).
    NumberCheck(std::string storage, int day, bool fromOne)
        : m_sStorage(std::move(storage)), m_nDay(day), m_bFromOne(fromOne) {}

    void AddNumber(int64_t seq) { m_Numbers.push_back(seq); }
    // A record without a number: a line of an unnumbered series.
    void AddUnnumbered() { ++m_nUnnumbered; }
    // The text of a "lines lost" record of the library.
    void AddLostLines(const std::string& message) { m_LostLines.push_back(message); }
    void AddHashFail(const std::string& where) { m_HashFails.push_back(where); }
    void AddDamaged(const std::string& where) { m_Damaged.push_back(where); }
    void RequireFromOne() { m_bFromOne = true; }

    // The report, lines ending in "\n"; *complete tells whether the numbers are complete and
    // unique and nothing else was found.
    std::string Report(bool* complete) const;

    const std::string& storage() const { return m_sStorage; }
    int day() const { return m_nDay; }

  private:
    std::string m_sStorage;
    int m_nDay;
    bool m_bFromOne;
    std::vector<int64_t> m_Numbers;
    uint64_t m_nUnnumbered = 0;
    std::vector<std::string> m_LostLines;
    std::vector<std::string> m_HashFails;
    std::vector<std::string> m_Damaged;
};

// True for the message of the library's own record about lines it had to drop:
// "<n> lines lost while the log could not be written, numbers <low> to <high>" (or
// "numbers unknown").
bool IsLostLinesMessage(const std::string& message);

}  // namespace Pellix::Cat
