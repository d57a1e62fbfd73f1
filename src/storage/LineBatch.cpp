// LineBatch: the flush's walk in draw order over the shards' lines where they lie.
#include "storage/LineBatch.h"

#include <algorithm>
#include <utility>

namespace Pellix {

namespace {

// A run of at least a block's worth (a part of the write's bytes) is written where it lies.
constexpr size_t kShortRunParts = 8;

}  // namespace

LineBatch::LineBatch(const std::vector<ShardCut>& cuts) {
    m_Sources.reserve(cuts.size());
    for (const ShardCut& cut : cuts) {
        Source source;
        source.shard = cut.shard;
        source.last = cut.last;
        source.lastCount = cut.lastCount;
        if (cut.inOrder) {
            source.block = cut.first;
            source.index = cut.first->m_nFirstPending;
            source.end = cut.first == cut.last ? cut.lastCount : cut.first->Count();
        } else {
            // Interleaved writers: an index of the pending lines, in draw order; equal orders
            // keep their place in the chain.
            source.sorted = true;
            for (LineBlock* block = cut.first;; block = block->next) {
                const uint32_t end = block == cut.last ? cut.lastCount : block->Count();
                for (uint32_t i = block->m_nFirstPending; i < end; ++i) {
                    const LineEntry* entry = block->Entry(i);
                    if (IsPending(entry)) {
                        source.refs.push_back(LineRef{entry->order & kOrderMask, block, i});
                    }
                }
                if (block == cut.last) break;
            }
            std::stable_sort(source.refs.begin(), source.refs.end(),
                             [](const LineRef& a, const LineRef& b) { return a.order < b.order; });
        }
        m_Sources.push_back(std::move(source));
    }
    m_Orders.assign(m_Sources.size(), kExhausted);
    for (size_t i = 0; i < m_Sources.size(); ++i) Settle(i);
}

LineBatch::LineBatch(std::vector<LineRef> lines) {
    Source source;
    source.sorted = true;
    source.refs = std::move(lines);
    m_Sources.push_back(std::move(source));
    m_Orders.assign(1, kExhausted);
    Settle(0);
}

void LineBatch::Settle(size_t i) {
    Source& source = m_Sources[i];
    if (source.sorted) {
        while (source.at < source.refs.size() &&
               !IsPending(source.refs[source.at].block->Entry(source.refs[source.at].index))) {
            ++source.at;
        }
        m_Orders[i] = source.at < source.refs.size() ? source.refs[source.at].order : kExhausted;
        return;
    }
    for (;;) {
        LineBlock* block = source.block;
        while (source.index < source.end) {
            const LineEntry* entry = block->Entry(source.index);
            if (IsPending(entry)) {
                m_Orders[i] = entry->order & kOrderMask;
                return;
            }
            // A done line at the front of the block is passed for good.
            if ((entry->order & kLineDone) != 0 && source.index == block->m_nFirstPending) {
                ++block->m_nFirstPending;
            }
            ++source.index;
        }
        if (block == source.last) {
            m_Orders[i] = kExhausted;
            return;
        }
        source.block = block->next;
        source.index = source.block->m_nFirstPending;
        source.end = source.block == source.last ? source.lastCount : source.block->Count();
    }
}

void LineBatch::Pass(size_t i) {
    Source& source = m_Sources[i];
    if (source.sorted) {
        ++source.at;
    } else {
        ++source.index;
    }
    Settle(i);
}

size_t LineBatch::Oldest(uint64_t* order) const {
    // One pass without branches over the sources' next orders.
    size_t best = 0;
    uint64_t oldest = kExhausted;
    for (size_t i = 0; i < m_Orders.size(); ++i) {
        const bool older = m_Orders[i] < oldest;
        oldest = older ? m_Orders[i] : oldest;
        best = older ? i : best;
    }
    *order = oldest;
    return best;
}

std::string_view LineBatch::Run(size_t maxLines, size_t maxBytes, size_t* lines, LineBlock** block,
                                uint32_t* first) {
    *lines = 0;
    size_t left = 0;
    size_t only = 0;
    for (size_t i = 0; i < m_Orders.size(); ++i) {
        if (m_Orders[i] != kExhausted) {
            ++left;
            only = i;
        }
    }
    if (left != 1 || m_Sources[only].sorted) return std::string_view();
    Source& source = m_Sources[only];
    // Dropped since the walk came to it.
    if (!IsPending(source.block->Entry(source.index))) {
        Settle(only);
        if (m_Orders[only] == kExhausted) return std::string_view();
    }
    LineBlock* const at = source.block;
    const uint32_t begin = source.index;
    const uint32_t startByte = at->Begin(begin);
    uint32_t end = begin + 1;
    while (end < source.end && end - begin < maxLines && IsPending(at->Entry(end)) &&
           at->Entry(end)->end - startByte <= maxBytes) {
        ++end;
    }
    *lines = end - begin;
    *block = at;
    *first = begin;
    source.index = end;
    Settle(only);
    return std::string_view(at->Text() + startByte, at->Entry(end - 1)->end - startByte);
}

void LineBatch::ChainPlaces(std::vector<ChainPlace>* places) const {
    places->clear();
    for (const Source& source : m_Sources) {
        if (!source.sorted) places->push_back(ChainPlace{source.shard, source.block});
    }
}

WalkedLines::WalkedLines(LineBatch batch, std::mutex* lock, PendingStore* record)
    : m_Batch(std::move(batch)), m_pLock(lock), m_pRecord(record) {}

WalkedLines::~WalkedLines() {
    if (!m_Lot.empty()) NotWritten();
}

size_t WalkedLines::Next(size_t maxLines, size_t maxBytes, std::string_view lineEnd,
                         std::string* buffer, std::string_view* bytes) {
    std::unique_lock<std::mutex> lock;
    if (m_pLock != nullptr) lock = std::unique_lock<std::mutex>(*m_pLock);
    m_Lot.clear();
    size_t taken = 0;
    size_t added = 0;
    if (lineEnd.empty()) {
        LineBlock* block = nullptr;
        uint32_t first = 0;
        const std::string_view run = m_Batch.Run(maxLines, maxBytes, &taken, &block, &first);
        for (uint32_t i = first; i < first + taken; ++i) {
            block->Entry(i)->order |= kLineInFlight;
            m_Lot.push_back(LineRef{0, block, i});
        }
        // A short run (the end of a block) is gathered with the lines after it.
        if (taken == maxLines || run.size() >= maxBytes / kShortRunParts) {
            *bytes = run;
            return taken;
        }
        buffer->append(run.data(), run.size());
        added = run.size();
    }
    m_Batch.Walk([&](size_t, LineBlock* block, uint32_t index) {
        if (taken == maxLines) return false;
        const std::string_view text = block->Line(index);
        const size_t size = text.size() + lineEnd.size();
        if (taken > 0 && added + size > maxBytes) return false;
        buffer->append(text.data(), text.size());
        buffer->append(lineEnd.data(), lineEnd.size());
        block->Entry(index)->order |= kLineInFlight;
        m_Lot.push_back(LineRef{0, block, index});
        added += size;
        ++taken;
        return true;
    });
    *bytes = *buffer;
    return taken;
}

void WalkedLines::Written() { Settle(true); }

void WalkedLines::NotWritten() { Settle(false); }

void WalkedLines::Settle(bool written) {
    std::unique_lock<std::mutex> lock;
    if (m_pLock != nullptr) lock = std::unique_lock<std::mutex>(*m_pLock);
    size_t bytes = 0;
    for (const LineRef& line : m_Lot) {
        LineEntry* entry = line.block->Entry(line.index);
        entry->order &= ~kLineInFlight;
        if (!written) continue;
        entry->order |= kLineDone;
        ++line.block->m_nDone;
        bytes += line.block->Line(line.index).size();
    }
    m_Lot.clear();
    if (written) AfterWritten(bytes);
}

}  // namespace Pellix
