// LineQueue: pending lines, oldest first.
#include "storage/LineQueue.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Pellix {

void DroppedLines::Add(int seqNo) {
    ++lines;
    if (seqNo <= 0) return;
    lowSeqNo = lowSeqNo == 0 ? seqNo : std::min(lowSeqNo, seqNo);
    highSeqNo = std::max(highSeqNo, seqNo);
}

void DroppedLines::Add(const DroppedLines& other) {
    lines += other.lines;
    if (other.lowSeqNo > 0)
        lowSeqNo = lowSeqNo == 0 ? other.lowSeqNo : std::min(lowSeqNo, other.lowSeqNo);
    highSeqNo = std::max(highSeqNo, other.highSeqNo);
}

void LineQueue::Push(std::string line, int seqNo) {
    const size_t size = line.size();
    m_Lines.push_back(Entry{std::move(line), seqNo});
    m_nBytes += size;
}

void LineQueue::PushFront(std::string line, int seqNo) {
    const size_t size = line.size();
    m_Lines.push_front(Entry{std::move(line), seqNo});
    m_nBytes += size;
}

void LineQueue::DropFront(size_t n) {
    if (n >= m_Lines.size()) {
        m_Lines.clear();
        m_nBytes = 0;
        return;
    }
    for (size_t i = 0; i < n; ++i) m_nBytes -= m_Lines[i].line.size();
    m_Lines.erase(m_Lines.begin(), m_Lines.begin() + static_cast<std::ptrdiff_t>(n));
}

void LineQueue::TrimToBytes(size_t maxBytes, DroppedLines* dropped) {
    while (m_nBytes > maxBytes && m_Lines.size() > 1) {
        m_nBytes -= m_Lines.front().line.size();
        dropped->Add(m_Lines.front().seqNo);
        m_Lines.pop_front();
    }
}

void LineQueue::Swap(LineQueue& other) noexcept {
    m_Lines.swap(other.m_Lines);
    std::swap(m_nBytes, other.m_nBytes);
}

void LineQueue::PutBackFront(LineQueue&& earlier) {
    if (earlier.m_Lines.empty()) return;
    m_nBytes += earlier.m_nBytes;
    earlier.m_nBytes = 0;
    if (m_Lines.empty()) {
        m_Lines.swap(earlier.m_Lines);
        return;
    }
    // Append the smaller side to the larger one, so the cost follows the fewer lines.
    if (earlier.m_Lines.size() >= m_Lines.size()) {
        earlier.m_Lines.insert(earlier.m_Lines.end(), std::make_move_iterator(m_Lines.begin()),
                               std::make_move_iterator(m_Lines.end()));
        m_Lines.swap(earlier.m_Lines);
    } else {
        m_Lines.insert(m_Lines.begin(), std::make_move_iterator(earlier.m_Lines.begin()),
                       std::make_move_iterator(earlier.m_Lines.end()));
    }
    earlier.m_Lines.clear();
}

}  // namespace Pellix
