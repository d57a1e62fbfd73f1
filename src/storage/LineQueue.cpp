// LineQueue: pending lines in blocks, oldest first.
#include "storage/LineQueue.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace Pellix {

namespace {

// Lines a block is prepared for, so that its list of line ends seldom grows.
constexpr size_t kExpectedLines = LineQueue::kBlockBytes / 96;

}  // namespace

void DroppedLines::Add(int seqNo) {
    ++lines;
    // A number of zero or less counts as unknown: the line is counted, but the range stays as it
    // was, since 0 in lowSeqNo means that no number is known yet.
    if (seqNo <= 0) return;
    lowSeqNo = lowSeqNo == 0 ? seqNo : std::min(lowSeqNo, seqNo);
    highSeqNo = std::max(highSeqNo, seqNo);
}

void DroppedLines::Add(const DroppedLines& other) {
    lines += other.lines;
    // Without this test an `other` with no known number would pull the low end down to 0. The high
    // end needs no test, as 0 never wins a maximum.
    if (other.lowSeqNo > 0)
        lowSeqNo = lowSeqNo == 0 ? other.lowSeqNo : std::min(lowSeqNo, other.lowSeqNo);
    highSeqNo = std::max(highSeqNo, other.highSeqNo);
}

LineQueue::Block LineQueue::MakeBlock(size_t capacity, size_t expectedLines) {
    Block block;
    block.bytes.reset(new char[capacity == 0 ? 1 : capacity]);
    block.capacity = capacity;
    block.lines.reserve(expectedLines);
    return block;
}

// REQUIRES: the block has room for the line. Changes nothing when listing the line throws.
void LineQueue::Put(Block& block, std::string_view line, int seqNo, uint64_t order) {
    const size_t end = block.used + line.size();
    // Listed before the copy, because only push_back can throw and block.used still has its old
    // value then. The cast loses nothing: a block's capacity is kBlockBytes or the size of one
    // line that passed Push's length check.
    block.lines.push_back(Line{order, static_cast<uint32_t>(end), seqNo});
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!line.empty()) std::memcpy(block.bytes.get() + block.used, line.data(), line.size());
    block.used = end;
}

void LineQueue::Push(std::string_view line, int seqNo, uint64_t order) {
    if (static_cast<uint64_t>(line.size()) > kMaxLineBytes)
        throw std::length_error("line too long for a queue");
    // Worked out before the line is added, since BackOrder would then read the new line itself;
    // applied only once nothing can throw any more.
    const bool inOrder = m_Blocks.empty() || BackOrder() <= order;
    if (m_Blocks.empty() || m_Blocks.back().capacity - m_Blocks.back().used < line.size()) {
        // Filled before it joins the deque, so a failed allocation leaves the queue unchanged and
        // no block without lines gets in. A line of 300,000 bytes gets a block of just that size,
        // while shorter ones share 262,144 bytes.
        Block block = MakeBlock(std::max(kBlockBytes, line.size()), kExpectedLines);
        Put(block, line, seqNo, order);
        m_Blocks.push_back(std::move(block));
    } else {
        Put(m_Blocks.back(), line, seqNo, order);
    }
    ++m_nLines;
    m_nBytes += line.size();
    m_bInOrder = m_bInOrder && inOrder;
}

LineQueue::Position LineQueue::Front() const {
    // For an empty queue block 0 equals m_Blocks.size(), so a walk from here ends at once.
    return Position{0, m_Blocks.empty() ? 0 : m_Blocks.front().first};
}

LineQueue::Position LineQueue::Next(Position at) const {
    if (++at.index < m_Blocks[at.block].lines.size()) return at;
    ++at.block;
    // Starts at the block's first held line, skipping those already taken. One step is enough, as
    // a block in the deque holds at least one line.
    at.index = at.block < m_Blocks.size() ? m_Blocks[at.block].first : 0;
    return at;
}

std::string_view LineQueue::TextAt(Position at) const {
    const Block& block = m_Blocks[at.block];
    // Taken lines stay listed, so the end of the line before is there even for the first held
    // line.
    const size_t begin = at.index == 0 ? 0 : block.lines[at.index - 1].end;
    return std::string_view(block.bytes.get() + begin, block.lines[at.index].end - begin);
}

void LineQueue::PushFrom(const LineQueue& from, Position at) {
    const Line& line = from.LineAt(at);
    Push(from.TextAt(at), line.seqNo, line.order);
}

void LineQueue::Clear() {
    m_Blocks.clear();
    m_nLines = 0;
    m_nBytes = 0;
    m_bInOrder = true;
}

std::string_view LineQueue::At(size_t i) const {
    for (const Block& block : m_Blocks) {
        if (i < block.Held()) {
            const size_t index = block.first + i;
            const size_t begin = index == 0 ? 0 : block.lines[index - 1].end;
            return std::string_view(block.bytes.get() + begin, block.lines[index].end - begin);
        }
        // With blocks holding 3 and 5 lines, i = 4 becomes 1 here and finds the second held line
        // of the second block.
        i -= block.Held();
    }
    return std::string_view();
}

std::string_view LineQueue::RunOf(const Line* first, const Line* last, const char* bytes,
                                  size_t begin, size_t maxLines, size_t maxBytes, size_t* lines) {
    if (static_cast<size_t>(last - first) > maxLines) last = first + maxLines;
    // The first line past the byte budget; the lines before it fit.
    const Line* past = last;
    // Ends only grow within a block, so when the last line fits, all do and the search is skipped.
    if ((last - 1)->end - begin > maxBytes) {
        // With begin 100, ends 150, 220 and 300 and maxBytes 120, the limit is 220: the search
        // stops at 300 and two lines are taken. The sum cannot overflow, being below the last
        // line's end.
        past = std::upper_bound(first, last, begin + maxBytes,
                                [](size_t limit, const Line& line) { return limit < line.end; });
        if (past == first) past = first + 1;
    }
    *lines = static_cast<size_t>(past - first);
    return std::string_view(bytes + begin, (past - 1)->end - begin);
}

std::string_view LineQueue::FrontRun(size_t maxLines, size_t maxBytes, size_t* lines) const {
    // Looks at the front block alone, so the run may stop short of both limits while later blocks
    // hold more lines.
    const Block& block = m_Blocks.front();
    return RunOf(block.lines.data() + block.first, block.lines.data() + block.lines.size(),
                 block.bytes.get(), block.Begin(), maxLines, maxBytes, lines);
}

size_t LineQueue::GatherFront(size_t maxLines, size_t maxBytes, std::string_view lineEnd,
                              std::string* out) const {
    size_t taken = 0;
    size_t added = 0;
    for (const Block& block : m_Blocks) {
        size_t begin = block.Begin();
        for (size_t i = block.first; i < block.lines.size(); ++i) {
            if (taken == maxLines) return taken;
            const size_t end = block.lines[i].end;
            const size_t size = end - begin + lineEnd.size();
            // Lines of 10, 20 and 30 bytes with a 2-byte ending and maxBytes 40 add 12 and 22,
            // then stop, as 32 more would make 66. The first line is exempt, so one over the
            // budget still goes out.
            if (taken > 0 && added + size > maxBytes) return taken;
            out->append(block.bytes.get() + begin, end - begin);
            out->append(lineEnd.data(), lineEnd.size());
            added += size;
            ++taken;
            begin = end;
        }
    }
    return taken;
}

void LineQueue::DropFront(size_t n) {
    if (n >= m_nLines) {
        Clear();
        return;
    }
    while (n > 0) {
        Block& block = m_Blocks.front();
        const size_t taken = std::min(n, block.Held());
        const size_t begin = block.Begin();
        // Taking lines only advances `first`; the block's memory is freed when its last line goes.
        block.first += taken;
        m_nBytes -= block.lines[block.first - 1].end - begin;
        m_nLines -= taken;
        n -= taken;
        if (block.Held() == 0) m_Blocks.pop_front();
    }
}

void LineQueue::ReleaseBytesBefore(size_t blocks) {
    // The lists of line ends stay, and DropFront reads only those, so the counts can still be kept
    // right.
    for (size_t i = 0; i < blocks && i < m_Blocks.size(); ++i) m_Blocks[i].bytes.reset();
}

void LineQueue::TrimToBytes(size_t maxBytes, DroppedLines* dropped) {
    while (m_nBytes > maxBytes && m_nLines > 1) {
        const Block& block = m_Blocks.front();
        // Noted before DropFront, which may remove the block that holds the number.
        dropped->Add(block.lines[block.first].seqNo);
        DropFront(1);
    }
}

void LineQueue::Swap(LineQueue& other) noexcept {
    m_Blocks.swap(other.m_Blocks);
    std::swap(m_nLines, other.m_nLines);
    std::swap(m_nBytes, other.m_nBytes);
    std::swap(m_bInOrder, other.m_bInOrder);
}

void LineQueue::PutBackFront(LineQueue&& earlier) {
    if (earlier.m_Blocks.empty()) return;
    if (m_Blocks.empty()) {
        Swap(earlier);
        return;
    }
    // Must come before any block moves, as both orders are read from the blocks. Equal orders at
    // the seam count as in order.
    m_bInOrder = m_bInOrder && earlier.m_bInOrder && earlier.BackOrder() <= FrontOrder();
    // Move the side with fewer blocks, so the cost follows the smaller one.
    if (earlier.m_Blocks.size() >= m_Blocks.size()) {
        earlier.m_Blocks.insert(earlier.m_Blocks.end(), std::make_move_iterator(m_Blocks.begin()),
                                std::make_move_iterator(m_Blocks.end()));
        m_Blocks.swap(earlier.m_Blocks);
    } else {
        m_Blocks.insert(m_Blocks.begin(), std::make_move_iterator(earlier.m_Blocks.begin()),
                        std::make_move_iterator(earlier.m_Blocks.end()));
    }
    m_nLines += earlier.m_nLines;
    m_nBytes += earlier.m_nBytes;
    // Also discards the moved-from blocks, which no longer have bytes or lines.
    earlier.Clear();
}

void LineQueue::PutBack(LineQueue&& later) {
    if (later.m_Blocks.empty()) return;
    if (m_Blocks.empty()) {
        Swap(later);
        return;
    }
    Block& back = m_Blocks.back();
    if (later.m_nBytes < kBlockBytes / 2 && back.capacity - back.used >= later.m_nBytes) {
        // Copied into the room left in the last block; only the reservation can throw, before
        // anything changed.
        back.lines.reserve(back.lines.size() + later.m_nLines);
        // Read before the first Put, after which BackOrder would be that of a copied line.
        m_bInOrder = m_bInOrder && later.m_bInOrder && BackOrder() <= later.FrontOrder();
        for (Position at = later.Front(); at.block < later.m_Blocks.size(); at = later.Next(at)) {
            const Line& line = later.LineAt(at);
            Put(back, later.TextAt(at), line.seqNo, line.order);
        }
        m_nLines += later.m_nLines;
        m_nBytes += later.m_nBytes;
        later.Clear();
        return;
    }
    // Joins the blocks inside `later`, with this queue's lines in front, which leaves this queue
    // empty; the swap then brings the result back.
    later.PutBackFront(std::move(*this));
    Swap(later);
}

LineQueue LineQueue::Sorted() const {
    struct Entry {
        uint64_t order;
        Position at;
    };
    std::vector<Entry> entries;
    entries.reserve(m_nLines);
    for (Position at = Front(); at.block < m_Blocks.size(); at = Next(at)) {
        entries.push_back(Entry{LineAt(at).order, at});
    }
    // Sorts positions rather than text. Orders 5, 3, 5, 1 become 1, 3, 5, 5, with the two fives as
    // they stood.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.order < b.order; });
    LineQueue sorted;
    for (const Entry& entry : entries) sorted.PushFrom(*this, entry.at);
    return sorted;
}

}  // namespace Pellix
