// LineQueue: the pending lines of a storage, oldest first.
//
// Its whole content is exchanged with another queue in constant time (so the flush holds the
// queue lock only briefly), lines are taken from the front, and lines a flush could not write
// are put back in front of lines queued meanwhile. Not thread-safe: the owner locks.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace Pellix {

class LineQueue {
  public:
    bool Empty() const { return m_Lines.empty(); }
    size_t Size() const { return m_Lines.size(); }

    // Adds a line at the end.
    void Push(std::string line);
    // The i-th line from the front (0 is the oldest). REQUIRES: i < Size().
    const std::string& At(size_t i) const { return m_Lines[i]; }
    // Removes the n oldest lines (all of them when n >= Size()).
    void DropFront(size_t n);
    // Exchanges the whole content with `other`, in constant time.
    void Swap(LineQueue& other) noexcept { m_Lines.swap(other.m_Lines); }
    // Puts the lines of `earlier` in front of this queue's lines, keeping both orders; `earlier`
    // is left empty.
    void PutBackFront(LineQueue&& earlier);

  private:
    std::deque<std::string> m_Lines;
};

}  // namespace Pellix
