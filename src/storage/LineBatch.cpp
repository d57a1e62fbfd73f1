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
    // Each source's next line: its block, its index there, and its order (kDone when the
    // source has no more lines, so that finding the oldest is one pass over the orders).
    constexpr uint64_t kDone = UINT64_MAX;
    struct Head {
        size_t block;
        size_t index;
    };
    const size_t count = m_Sources.size();
    std::vector<Head> heads(count);
    std::vector<uint64_t> orders(count);
    size_t left = 0;
    for (size_t i = 0; i < count; ++i) {
        const LineQueue& source = m_Sources[i];
        heads[i] = Head{0, source.m_Blocks.front().first};
        orders[i] = source.FrontOrder();
        ++left;
    }
    while (left > 0) {
        size_t best = 0;
        for (size_t i = 1; i < count; ++i) {
            if (orders[i] < orders[best]) best = i;
        }
        if (heads[best].block == m_Sources[best].m_Blocks.size()) {
            // A line of order kDone itself: the first source with lines left.
            best = 0;
            while (heads[best].block == m_Sources[best].m_Blocks.size()) ++best;
        }
        Head& head = heads[best];
        const LineQueue& source = m_Sources[best];
        const LineQueue::Block& block = source.m_Blocks[head.block];
        const size_t begin = head.index == 0 ? 0 : block.lines[head.index - 1].end;
        const std::string_view text(block.bytes.get() + begin, block.lines[head.index].end - begin);
        if (!visit(best, text)) return;
        if (++head.index == block.lines.size()) {
            if (++head.block == source.m_Blocks.size()) {
                orders[best] = kDone;
                --left;
                continue;
            }
            head.index = source.m_Blocks[head.block].first;
        }
        orders[best] = source.m_Blocks[head.block].lines[head.index].order;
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
    Walk([&](size_t source, std::string_view text) {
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
        Walk([&](size_t source, std::string_view) {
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
    LineQueue rest = LineQueue::Merge(&m_Sources);
    m_Sources.clear();
    m_nLines = 0;
    m_nGathered = 0;
    return rest;
}

}  // namespace Pellix
