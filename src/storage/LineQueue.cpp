// LineQueue: pending lines, oldest first.
#include "storage/LineQueue.h"

#include <iterator>
#include <utility>

namespace Pellix {

void LineQueue::Push(std::string line) { m_Lines.push_back(std::move(line)); }

void LineQueue::DropFront(size_t n) {
    if (n >= m_Lines.size()) {
        m_Lines.clear();
        return;
    }
    m_Lines.erase(m_Lines.begin(), m_Lines.begin() + static_cast<std::ptrdiff_t>(n));
}

void LineQueue::PutBackFront(LineQueue&& earlier) {
    if (earlier.m_Lines.empty()) return;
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
