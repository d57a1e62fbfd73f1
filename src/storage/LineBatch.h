// LineBatch: the lines one flush writes, taken from several queues (the shards of a storage
// and the lines held back from earlier flushes) and handed out in draw order without being
// copied into one queue first: a run of one queue is written straight from its blocks, lines
// of several queues are gathered into the caller's write buffer. Not thread-safe.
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
    // Takes the lines of `sources`, which are left empty; a queue out of draw order is sorted.
    explicit LineBatch(std::deque<LineQueue>* sources);

    bool Empty() const { return m_nLines == 0; }
    size_t Size() const { return m_nLines; }

    // Puts `line` before every other line.
    void PushFront(std::string_view line, int seqNo);
    // While the oldest lines all come from one queue: the longest run of them that lies back
    // to back in memory (LineQueue::FrontRun). Otherwise an empty run and *lines 0.
    // REQUIRES: !Empty() and maxLines >= 1.
    std::string_view FrontRun(size_t maxLines, size_t maxBytes, size_t* lines) const;
    // Appends the oldest lines in draw order, each followed by `lineEnd`, to `out`: at least
    // one, at most `maxLines`, and more than one only while `out` grows by no more than
    // `maxBytes`. Returns their count. REQUIRES: !Empty() and maxLines >= 1.
    size_t GatherFront(size_t maxLines, size_t maxBytes, std::string_view lineEnd,
                       std::string* out);
    // Removes the n oldest lines in draw order (all of them when n >= Size()).
    void DropFront(size_t n);
    // The lines left, as one queue in draw order; the batch is left empty. Lines of several
    // queues are copied, one queue is moved.
    LineQueue TakeRest();

    // One queue of the lines of all `inputs` in draw order; lines of equal order keep their
    // order within an input and come from earlier inputs first. The inputs are left empty, or
    // hold every line still when it throws. A single input in order is moved, not copied.
    static LineQueue Merge(std::deque<LineQueue>* inputs);

  private:
    // Calls visit(source index, line text, line entry) for the oldest lines in draw order,
    // equal orders from the earlier source first, until it returns false or no line is left.
    template <typename Visit>
    void Walk(Visit visit) const;
    void RemoveEmptySources();

    std::deque<LineQueue> m_Sources;  // none empty, each in draw order
    size_t m_nLines = 0;
    // The lines the last GatherFront took from each source, and their sum: a DropFront of
    // just those needs no second walk. m_nGathered is 0 once the batch changed.
    std::vector<size_t> m_Gathered;
    size_t m_nGathered = 0;
};

}  // namespace Pellix
