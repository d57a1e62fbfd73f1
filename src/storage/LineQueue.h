// LineQueue: the pending lines of a storage, oldest first, each with the sequence number of its
// record (0 when unknown), its draw order (the point at which its record drew its number; lines
// of one storage are written in this order) and the count of their bytes.
//
// Lines lie back to back in blocks of about 256 KiB, each block listing where its lines end:
// queuing a line copies it once and seldom allocates, and a flush writes runs of whole lines
// straight out of a block. Its whole content is exchanged with another queue in constant time
// (so the flush holds the queue lock only briefly), lines are taken from the front, and lines
// a flush could not write are put back in front of lines queued meanwhile. Not thread-safe:
// the owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // The room of one block; a longer line gets a block of its own size.
    static constexpr size_t kBlockBytes = 256 * 1024;
    // The longest line a queue takes: offsets in a block have 32 bits. Push throws
    // std::length_error for a longer one.
    static constexpr size_t kMaxLineBytes = UINT32_MAX;

    bool Empty() const { return m_nLines == 0; }
    size_t Size() const { return m_nLines; }
    // The bytes of all lines held.
    size_t Bytes() const { return m_nBytes; }

    // Whether every line's draw order is at least that of the line before it. An emptied
    // queue is in order again.
    bool InOrder() const { return m_bInOrder; }

    // Adds a copy of `line` at the end.
    void Push(std::string_view line, int seqNo = 0, uint64_t order = 0);
    // The i-th line from the front (0 is the oldest). REQUIRES: i < Size().
    std::string_view At(size_t i) const;
    // The oldest lines that lie back to back in memory: at least one, at most `maxLines`, and
    // more than one only while they fit in `maxBytes`. *lines is set to their count.
    // REQUIRES: !Empty() and maxLines >= 1.
    std::string_view FrontRun(size_t maxLines, size_t maxBytes, size_t* lines) const;
    // Appends the oldest lines, each followed by `lineEnd`, to `out`: at least one, at most
    // `maxLines`, and more than one only while `out` grows by no more than `maxBytes`.
    // Returns their count. REQUIRES: !Empty() and maxLines >= 1.
    size_t GatherFront(size_t maxLines, size_t maxBytes, std::string_view lineEnd,
                       std::string* out) const;
    // Removes the n oldest lines (all of them when n >= Size()).
    void DropFront(size_t n);
    // Frees the bytes of the first `blocks` blocks, keeping the count and order of their lines:
    // for lines a batch over the queue has passed and nothing reads again. Only a count of them
    // may be asked for afterwards, until the queue is emptied (DropFront of all of it).
    void ReleaseBytesBefore(size_t blocks);
    // Removes the oldest lines while the queue holds more than `maxBytes` bytes, keeping at
    // least the newest line; adds what it removed to `dropped`.
    void TrimToBytes(size_t maxBytes, DroppedLines* dropped);
    // Exchanges the whole content with `other`, in constant time.
    void Swap(LineQueue& other) noexcept;
    // Puts the lines of `earlier` in front of this queue's lines, keeping both orders; `earlier`
    // is left empty.
    void PutBackFront(LineQueue&& earlier);
    // Puts the lines of `later` after this queue's lines, keeping both orders; `later` is left
    // empty. Few lines are copied rather than moved with their mostly unused blocks.
    void PutBack(LineQueue&& later);

  private:
    friend class LineBatch;

    // 16 bytes: a block's lines take a sixth of its room or less.
    struct Line {
        uint64_t order = 0;
        uint32_t end = 0;  // offset just past the line's last byte in its block
        int32_t seqNo = 0;
    };
    // Where one line lies: its block and its index in the block's list.
    struct Position {
        size_t block = 0;
        size_t index = 0;
    };
    // Lines [first, lines.size()) are held; the ones before `first` were taken. Never empty
    // while in m_Blocks.
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        size_t used = 0;
        std::vector<Line> lines;
        size_t first = 0;

        size_t Begin() const { return first == 0 ? 0 : lines[first - 1].end; }
        size_t Held() const { return lines.size() - first; }
    };

    static Block MakeBlock(size_t capacity, size_t expectedLines);
    static void Put(Block& block, std::string_view line, int seqNo, uint64_t order);
    // The run of the lines [first, last) of one block whose bytes begin at `bytes` + `begin`:
    // at least the first line, at most `maxLines`, and more than one only while they fit in
    // `maxBytes`. *lines is set to their count. REQUIRES: first < last, maxLines >= 1.
    static std::string_view RunOf(const Line* first, const Line* last, const char* bytes,
                                  size_t begin, size_t maxLines, size_t maxBytes, size_t* lines);

    std::string_view TextAt(Position at) const;
    const Line& LineAt(Position at) const { return m_Blocks[at.block].lines[at.index]; }
    // The position after `at`; at.block == m_Blocks.size() past the last line.
    Position Next(Position at) const;
    Position Front() const;
    uint64_t FrontOrder() const { return LineAt(Front()).order; }
    uint64_t BackOrder() const { return m_Blocks.back().lines.back().order; }
    // Copies the line at `at` of `from` to the end.
    void PushFrom(const LineQueue& from, Position at);
    // A copy of the lines sorted by draw order, equal orders keeping their order.
    LineQueue Sorted() const;
    void Clear();

    std::deque<Block> m_Blocks;
    size_t m_nLines = 0;  // lines held in m_Blocks
    size_t m_nBytes = 0;  // the sum of their sizes
    bool m_bInOrder = true;
};

}  // namespace Pellix
