// LineBatch: the lines one flush writes, read from several queues (the shards of a storage and
// the lines held back from earlier flushes) and handed out in draw order without being copied
// into one queue first: a run of one queue is written straight from its blocks, lines of
// several queues are gathered into the caller's write buffer.
//
// The batch never changes its queues: a cursor of its own marks what it has handed out and
// dropped, so until their owner clears them the queues hold every line of the batch, written or
// not, and a second batch over the same queues hands the lines out in the same order. Not
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "storage/LineQueue.h"

namespace Pellix {

class LineBatch {
  public:
    LineBatch() = default;
    // The lines of `sources`, which must stay unchanged while the batch is used; a queue out of
    // draw order is read from a sorted copy the batch keeps. With `passed`, the first
    // passed[i] lines of sources[i] (in the order the batch reads them: see Passed) are passed
    // over from the start.
    explicit LineBatch(const std::vector<const LineQueue*>& sources,
                       const size_t* passed = nullptr);
    LineBatch(LineBatch&&) = default;
    LineBatch& operator=(LineBatch&&) = default;

    bool Empty() const { return m_nLines == 0; }
    // The lines not yet dropped.
    size_t Size() const { return m_nLines; }

    // While the lines left all come from one queue: the longest run of them that lies back to
    // back in memory, at least one line, at most `maxLines`, and more than one only while they
    // fit in `maxBytes`. Otherwise an empty run and *lines 0. REQUIRES: !Empty(), maxLines >= 1.
    std::string_view FrontRun(size_t maxLines, size_t maxBytes, size_t* lines) const;
    // Appends the oldest lines in draw order, each followed by `lineEnd`, to `out`: at least
    // one, at most `maxLines`, and more than one only while `out` grows by no more than
    // `maxBytes`. Returns their count. REQUIRES: !Empty() and maxLines >= 1.
    size_t GatherFront(size_t maxLines, size_t maxBytes, std::string_view lineEnd,
                       std::string* out);
    // Passes over the n oldest lines in draw order (all of them when n >= Size()).
    void DropFront(size_t n);
    // Into passed[i], for each source i given to the constructor: how many of its lines the
    // batch will have passed over once `more` further lines are dropped (`more` 0, or the count
    // of the last GatherFront or FrontRun). REQUIRES: `passed` has room for every source.
    void Passed(size_t more, size_t* passed) const;
    // How many blocks at the front of sources[i] the batch has passed over entirely and will
    // never read again; 0 for a source it reads from a sorted copy.
    size_t BlocksPassed(size_t i) const;
    // A copy of the lines left, as one queue in draw order.
    LineQueue CopyRest() const;

    // One queue of the lines of all `inputs` in draw order; lines of equal order keep their
    // order within an input and come from earlier inputs first. The inputs are left empty, or
    // hold every line still when it throws. A single input in order is moved, not copied.
    static LineQueue Merge(std::deque<LineQueue>* inputs);

  private:
    // Where the cursor stands in one source.
    struct Head {
        size_t block;                 // index of the block in the source
        const LineQueue::Line* line;  // the next line's entry; null once the source is done
        const LineQueue::Line* last;  // one past the block's last entry
        const char* bytes;            // the block's bytes
        size_t begin;                 // where the next line begins in them
        size_t passed;                // the source's lines before `line`
    };
    // A cursor: each source's head, and its next line's order in an array of its own (kDone
    // once the source has no more lines), so that finding the oldest is one pass without
    // branches.
    struct Cursor {
        std::vector<Head> heads;
        std::vector<uint64_t> orders;
        size_t sourcesLeft = 0;
    };

    // Calls visit(source index, line text, line entry) for the oldest lines from `cursor` on,
    // in draw order, equal orders from the earlier source first, advancing the cursor past each
    // line visited, until visit returns false (that line stays) or no line is left.
    template <typename Visit>
    void Walk(Cursor* cursor, Visit visit) const;
    // Puts the head of `source` at the start of block `block`, `passed` lines into the source.
    void Enter(Cursor* cursor, size_t source, size_t block, size_t passed) const;
    // Puts the head of `source` past its first `n` lines.
    void PassOver(Cursor* cursor, size_t source, size_t n) const;

    std::vector<const LineQueue*> m_Sources;  // none empty, each in draw order
    std::vector<size_t> m_Origins;            // each source's index among the constructor's
    std::vector<bool> m_Copied;               // the source is a sorted copy of the caller's
    std::deque<LineQueue> m_Sorted;           // sorted copies of sources out of order
    Cursor m_Cursor;
    size_t m_nLines = 0;
    // The cursor after the last GatherFront and the lines it took: a DropFront of just those
    // takes it over without a second walk. m_nGathered is 0 once the batch moved otherwise.
    Cursor m_Gathered;
    size_t m_nGathered = 0;
};

}  // namespace Pellix
