// LineBatch: a flush's lines from several queues, in draw order.
#include "storage/LineBatch.h"

#include <utility>

namespace Pellix {

LineBatch::LineBatch(std::deque<LineQueue>* sources) {
    // Sorted first, so that a failure leaves every line in `sources`.
    for (LineQueue& source : *sources) {
        if (!source.InOrder()) source = source.Sorted();
    }
    m_Sources.swap(*sources);
    RemoveEmptySources();
    for (const LineQueue& source : m_Sources) m_nLines += source.Size();
}

void LineBatch::RemoveEmptySources() {
    for (auto source = m_Sources.begin(); source != m_Sources.end();) {
        source = source->Empty() ? m_Sources.erase(source) : source + 1;
    }
}

void LineBatch::PushFront(std::string_view line, int seqNo) {
    LineQueue front;
    // Order 0 and the first source: it goes before lines of any order.
    front.Push(line, seqNo, 0);
    m_Sources.emplace_front();
    m_Sources.front().Swap(front);
    ++m_nLines;
    m_nGathered = 0;
}

template <typename Visit>
void LineBatch::Walk(Visit visit) const {
    using Block = LineQueue::Block;
    using Line = LineQueue::Line;
    // Each source's next line, and its order in an array of its own (kDone once the source has
    // no more lines), so that finding the oldest is one pass without branches.
    constexpr uint64_t kDone = UINT64_MAX;
    struct Head {
        size_t block;       // index of the block in the source
        const Line* line;   // the next line's entry
        const Line* last;   // one past the block's last entry
        const char* bytes;  // the block's bytes
        size_t begin;       // where the next line begins in them
    };
    const size_t count = m_Sources.size();
    std::vector<Head> heads(count);
    std::vector<uint64_t> orders(count);
    const auto enter = [&](size_t source, size_t blockIndex) {
        const Block& block = m_Sources[source].m_Blocks[blockIndex];
        heads[source] =
            Head{blockIndex, block.lines.data() + block.first,
                 block.lines.data() + block.lines.size(), block.bytes.get(), block.Begin()};
        orders[source] = heads[source].line->order;
    };
    for (size_t i = 0; i < count; ++i) enter(i, 0);
    for (size_t left = count; left > 0;) {
        size_t best = 0;
        uint64_t oldest = orders[0];
        for (size_t i = 1; i < count; ++i) {
            const bool older = orders[i] < oldest;
            oldest = older ? orders[i] : oldest;
            best = older ? i : best;
        }
        if (oldest == kDone) {
            // A line of order kDone itself: the first source with lines left.
            best = 0;
            while (heads[best].line == nullptr) ++best;
        }
        Head& head = heads[best];
        const size_t end = head.line->end;
        if (!visit(best, std::string_view(head.bytes + head.begin, end - head.begin), *head.line)) {
            return;
        }
        head.begin = end;
        if (++head.line != head.last) {
            orders[best] = head.line->order;
        } else if (head.block + 1 < m_Sources[best].m_Blocks.size()) {
            enter(best, head.block + 1);
        } else {
            head.line = nullptr;
            orders[best] = kDone;
            --left;
        }
    }
}

std::string_view LineBatch::FrontRun(size_t maxLines, size_t maxBytes, size_t* lines) const {
    if (m_Sources.size() == 1) return m_Sources.front().FrontRun(maxLines, maxBytes, lines);
    *lines = 0;
    return std::string_view();
}

size_t LineBatch::GatherFront(size_t maxLines, size_t maxBytes, std::string_view lineEnd,
                              std::string* out) {
    m_Gathered.assign(m_Sources.size(), 0);
    size_t taken = 0;
    size_t added = 0;
    Walk([&](size_t source, std::string_view text, const LineQueue::Line&) {
        if (taken == maxLines) return false;
        const size_t size = text.size() + lineEnd.size();
        if (taken > 0 && added + size > maxBytes) return false;
        out->append(text.data(), text.size());
        out->append(lineEnd.data(), lineEnd.size());
        added += size;
        ++taken;
        ++m_Gathered[source];
        return true;
    });
    m_nGathered = taken;
    return taken;
}

void LineBatch::DropFront(size_t n) {
    if (n == 0) return;
    if (n >= m_nLines) {
        m_Sources.clear();
        m_nLines = 0;
        m_nGathered = 0;
        return;
    }
    m_nLines -= n;
    if (m_Sources.size() == 1) {
        m_Sources.front().DropFront(n);
        m_nGathered = 0;
        return;
    }
    // The lines of the last gathering are known by source; others are found again.
    if (n != m_nGathered || m_Gathered.size() != m_Sources.size()) {
        m_Gathered.assign(m_Sources.size(), 0);
        size_t left = n;
        Walk([&](size_t source, std::string_view, const LineQueue::Line&) {
            if (left == 0) return false;
            ++m_Gathered[source];
            --left;
            return true;
        });
    }
    for (size_t i = 0; i < m_Sources.size(); ++i) m_Sources[i].DropFront(m_Gathered[i]);
    m_nGathered = 0;
    RemoveEmptySources();
}

LineQueue LineBatch::TakeRest() {
    LineQueue rest;
    if (m_Sources.size() == 1) {
        rest.Swap(m_Sources.front());
    } else {
        Walk([&rest](size_t, std::string_view text, const LineQueue::Line& line) {
            rest.Push(text, line.seqNo, line.order);
            return true;
        });
    }
    m_Sources.clear();
    m_nLines = 0;
    m_nGathered = 0;
    return rest;
}

LineQueue LineBatch::Merge(std::deque<LineQueue>* inputs) {
    LineBatch batch(inputs);
    try {
        return batch.TakeRest();
    } catch (...) {
        // Nothing was taken from the sources: they go back whole.
        batch.m_Sources.swap(*inputs);
        throw;
    }
}

}  // namespace Pellix
