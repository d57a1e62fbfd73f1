// LineBatch: a flush's lines from several queues, in draw order.
#include "storage/LineBatch.h"

#include <algorithm>
#include <utility>

namespace Pellix {

namespace {

constexpr uint64_t kDone = UINT64_MAX;

}  // namespace

LineBatch::LineBatch(const std::vector<const LineQueue*>& sources, const size_t* passed) {
    for (size_t origin = 0; origin < sources.size(); ++origin) {
        const LineQueue* const source = sources[origin];
        if (source == nullptr || source->Empty()) continue;
        if (source->InOrder()) {
            m_Sources.push_back(source);
        } else {
            m_Sorted.push_back(source->Sorted());
            m_Sources.push_back(&m_Sorted.back());
        }
        m_Origins.push_back(origin);
        m_Copied.push_back(!source->InOrder());
        m_nLines += source->Size();
    }
    const size_t count = m_Sources.size();
    m_Cursor.heads.resize(count);
    m_Cursor.orders.resize(count);
    m_Cursor.sourcesLeft = count;
    for (size_t i = 0; i < count; ++i) {
        Enter(&m_Cursor, i, 0, 0);
        if (passed != nullptr && passed[m_Origins[i]] > 0) {
            const size_t n = std::min(passed[m_Origins[i]], m_Sources[i]->Size());
            PassOver(&m_Cursor, i, n);
            m_nLines -= n;
        }
    }
    // Reserved now, so a gathering only copies the cursor.
    m_Gathered.heads.reserve(count);
    m_Gathered.orders.reserve(count);
}

void LineBatch::Enter(Cursor* cursor, size_t source, size_t blockIndex, size_t passed) const {
    const LineQueue::Block& block = m_Sources[source]->m_Blocks[blockIndex];
    Head& head = cursor->heads[source];
    head = Head{blockIndex,
                block.lines.data() + block.first,
                block.lines.data() + block.lines.size(),
                block.bytes.get(),
                block.Begin(),
                passed};
    cursor->orders[source] = head.line->order;
}

void LineBatch::PassOver(Cursor* cursor, size_t source, size_t n) const {
    const std::deque<LineQueue::Block>& blocks = m_Sources[source]->m_Blocks;
    size_t block = 0;
    size_t left = n;
    // Whole blocks by their counts, without touching their bytes.
    while (block < blocks.size() && left >= blocks[block].Held()) left -= blocks[block++].Held();
    Head& head = cursor->heads[source];
    if (block == blocks.size()) {
        head.line = nullptr;
        head.block = blocks.size();
        head.passed = n;
        cursor->orders[source] = kDone;
        --cursor->sourcesLeft;
        return;
    }
    Enter(cursor, source, block, n - left);
    if (left == 0) return;
    head.line += left;
    head.begin = (head.line - 1)->end;
    head.passed = n;
    cursor->orders[source] = head.line->order;
}

template <typename Visit>
void LineBatch::Walk(Cursor* cursor, Visit visit) const {
    const size_t count = cursor->heads.size();
    std::vector<Head>& heads = cursor->heads;
    std::vector<uint64_t>& orders = cursor->orders;
    while (cursor->sourcesLeft > 0) {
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
        ++head.passed;
        if (++head.line != head.last) {
            orders[best] = head.line->order;
        } else if (head.block + 1 < m_Sources[best]->m_Blocks.size()) {
            Enter(cursor, best, head.block + 1, head.passed);
        } else {
            head.line = nullptr;
            head.block = m_Sources[best]->m_Blocks.size();
            orders[best] = kDone;
            --cursor->sourcesLeft;
        }
    }
}

std::string_view LineBatch::FrontRun(size_t maxLines, size_t maxBytes, size_t* lines) const {
    *lines = 0;
    if (m_Cursor.sourcesLeft != 1) return std::string_view();
    const Head* head = &m_Cursor.heads[0];
    while (head->line == nullptr) ++head;
    return LineQueue::RunOf(head->line, head->last, head->bytes, head->begin, maxLines, maxBytes,
                            lines);
}

size_t LineBatch::GatherFront(size_t maxLines, size_t maxBytes, std::string_view lineEnd,
                              std::string* out) {
    m_Gathered.heads.assign(m_Cursor.heads.begin(), m_Cursor.heads.end());
    m_Gathered.orders.assign(m_Cursor.orders.begin(), m_Cursor.orders.end());
    m_Gathered.sourcesLeft = m_Cursor.sourcesLeft;
    size_t taken = 0;
    size_t added = 0;
    Walk(&m_Gathered, [&](size_t, std::string_view text, const LineQueue::Line&) {
        if (taken == maxLines) return false;
        const size_t size = text.size() + lineEnd.size();
        if (taken > 0 && added + size > maxBytes) return false;
        out->append(text.data(), text.size());
        out->append(lineEnd.data(), lineEnd.size());
        added += size;
        ++taken;
        return true;
    });
    m_nGathered = taken;
    return taken;
}

void LineBatch::DropFront(size_t n) {
    n = std::min(n, m_nLines);
    if (n == 0) return;
    if (n == m_nGathered) {
        std::swap(m_Cursor, m_Gathered);
    } else {
        size_t left = n;
        Walk(&m_Cursor, [&left](size_t, std::string_view, const LineQueue::Line&) {
            if (left == 0) return false;
            --left;
            return true;
        });
    }
    m_nLines -= n;
    m_nGathered = 0;
}

void LineBatch::Passed(size_t more, size_t* passed) const {
    const Cursor* cursor = &m_Cursor;
    Cursor after;
    if (more != 0 && more == m_nGathered) {
        cursor = &m_Gathered;
    } else if (more != 0) {
        // A run of the one source left (FrontRun): that source alone moves on.
        after = m_Cursor;
        for (Head& head : after.heads) {
            if (head.line != nullptr) head.passed += more;
        }
        cursor = &after;
    }
    for (size_t i = 0; i < m_Sources.size(); ++i) passed[m_Origins[i]] = cursor->heads[i].passed;
}

size_t LineBatch::BlocksPassed(size_t origin) const {
    for (size_t i = 0; i < m_Sources.size(); ++i) {
        if (m_Origins[i] == origin) return m_Copied[i] ? 0 : m_Cursor.heads[i].block;
    }
    return 0;
}

LineQueue LineBatch::CopyRest() const {
    LineQueue rest;
    Cursor cursor = m_Cursor;
    Walk(&cursor, [&rest](size_t, std::string_view text, const LineQueue::Line& line) {
        rest.Push(text, line.seqNo, line.order);
        return true;
    });
    return rest;
}

LineQueue LineBatch::Merge(std::deque<LineQueue>* inputs) {
    std::vector<const LineQueue*> sources;
    LineQueue* only = nullptr;
    for (LineQueue& input : *inputs) {
        if (input.Empty()) continue;
        only = sources.empty() ? &input : nullptr;
        sources.push_back(&input);
    }
    LineQueue merged;
    if (sources.size() == 1 && only->InOrder()) {
        merged.Swap(*only);
    } else if (!sources.empty()) {
        merged = LineBatch(sources).CopyRest();
    }
    for (LineQueue& input : *inputs) input.DropFront(input.Size());
    return merged;
}

}  // namespace Pellix
