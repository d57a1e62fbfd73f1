// LineQueue: the pending lines of a storage, oldest first, each with the sequence number of its
// record (0 when unknown) and the count of their bytes.
//
// Its whole content is exchanged with another queue in constant time (so the flush holds the
// queue lock only briefly), lines are taken from the front, and lines a flush could not write
// are put back in front of lines queued meanwhile. Not thread-safe: the owner locks.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace Pellix {

// Lines dropped from the front of a queue: how many, and the lowest and highest known number
// among them (both 0 while none was known).
struct DroppedLines {
    size_t lines = 0;
    int lowSeqNo = 0;
    int highSeqNo = 0;

    bool Empty() const { return lines == 0; }
    void Add(int seqNo);
    void Add(const DroppedLines& other);
};

class LineQueue {
  public:
    bool Empty() const { return m_Lines.empty(); }
    size_t Size() const { return m_Lines.size(); }
    // The bytes of all lines held.
    size_t Bytes() const { return m_nBytes; }

    // Adds a line at the end, or at the front.
    void Push(std::string line, int seqNo = 0);
    void PushFront(std::string line, int seqNo = 0);
    // The i-th line from the front (0 is the oldest). REQUIRES: i < Size().
    const std::string& At(size_t i) const { return m_Lines[i].line; }
    // Removes the n oldest lines (all of them when n >= Size()).
    void DropFront(size_t n);
    // Removes the oldest lines while the queue holds more than `maxBytes` bytes, keeping at
    // least the newest line; adds what it removed to `dropped`.
    void TrimToBytes(size_t maxBytes, DroppedLines* dropped);
    // Exchanges the whole content with `other`, in constant time.
    void Swap(LineQueue& other) noexcept;
    // Puts the lines of `earlier` in front of this queue's lines, keeping both orders; `earlier`
    // is left empty.
    void PutBackFront(LineQueue&& earlier);

  private:
    struct Entry {
        std::string line;
        int seqNo = 0;
    };
    std::deque<Entry> m_Lines;
    size_t m_nBytes = 0;  // the sum of the sizes of m_Lines' lines
};

}  // namespace Pellix
