// LineBatch: the flush's walk in draw order over the shards' lines where they lie.
#include "storage/LineBatch.h"

#include <algorithm>
#include <utility>

#include "storage/Draw.h"

namespace Pellix {

namespace {

// A run of at least a block's worth (a part of the write's bytes) is written where it lies.
constexpr size_t kShortRunParts = 8;
// How far ahead of a chain's walk its entries and text are fetched.
constexpr uint32_t kFetchAheadLines = 4;
constexpr uint32_t kFetchAheadBytes = 512;
// The text is fetched a cache line at a time, at most this many a line passed.
constexpr uint32_t kCacheLine = 64;
constexpr uint32_t kFetchesAPass = 4;

}  // namespace

LineBatch::LineBatch(const std::vector<ShardCut>& cuts) {
    m_Sources.reserve(cuts.size());
    for (const ShardCut& cut : cuts) {
        Source source;
        source.shard = cut.shard;
        source.last = cut.last;
        source.lastCount = cut.lastCount;
        if (cut.inOrder) {
            Enter(source, cut.first);
        } else {
            // Interleaved writers: an index of the lines not done, in draw order; equal orders
            // keep their place in the chain.
            // Counted first and sorted in place, so the index takes its own size and no more
            // (no growth by doubling, no buffer of a stable sort).
            source.sorted = true;
            size_t count = 0;
            for (LineBlock* block = cut.first;; block = block->next) {
                const uint32_t end = block == cut.last ? cut.lastCount : block->Count();
                for (uint32_t i = block->DonePrefix(); i < end; ++i) count += !block->IsDone(i);
                if (block == cut.last) break;
            }
            source.refs.reserve(count);
            uint32_t rank = 0;
            for (LineBlock* block = cut.first;; block = block->next) {
                const uint32_t end = block == cut.last ? cut.lastCount : block->Count();
                for (uint32_t i = block->DonePrefix(); i < end; ++i) {
                    if (!block->IsDone(i)) {
                        source.refs.push_back(
                            LineRef{block->Entry(i)->order & kOrderMask, block, i, rank++});
                    }
                }
                if (block == cut.last) break;
            }
            std::sort(
                source.refs.begin(), source.refs.end(), [](const LineRef& a, const LineRef& b) {
                    return a.order != b.order ? DrawnBefore(a.order, b.order) : a.rank < b.rank;
                });
        }
        m_Sources.push_back(std::move(source));
    }
    m_Orders.assign(m_Sources.size(), kExhausted);
    for (size_t i = 0; i < m_Sources.size(); ++i) Settle(i);
    Mark();
}

LineBatch::LineBatch(std::vector<LineRef> lines) {
    Source source;
    source.sorted = true;
    source.refs = std::move(lines);
    m_Sources.push_back(std::move(source));
    m_Orders.assign(1, kExhausted);
    Settle(0);
    Mark();
}

size_t LineBatch::IndexBytes() const {
    size_t bytes = 0;
    for (const Source& source : m_Sources) bytes += source.refs.capacity() * sizeof(LineRef);
    return bytes;
}

void LineBatch::Enter(Source& source, LineBlock* block) {
    ChainPlaceOf& at = source.at;
    at.block = block;
    at.index = block->DonePrefix();
    at.end = block == source.last ? source.lastCount : block->Count();
    at.entry = block->Entry(at.index);
    at.begin = block->Begin(at.index);
    at.fetched = at.begin;
}

void LineBatch::Settle(size_t i) {
    Source& source = m_Sources[i];
    if (source.sorted) {
        m_Orders[i] =
            source.next < source.refs.size() ? source.refs[source.next].order : kExhausted;
        return;
    }
    while (source.at.index >= source.at.end) {
        if (source.at.block == source.last) {
            m_Orders[i] = kExhausted;
            return;
        }
        Enter(source, source.at.block->next);
    }
    m_Orders[i] = source.at.entry->order & kOrderMask;
}

void LineBatch::Pass(size_t i) {
    Source& source = m_Sources[i];
    if (source.sorted) {
        ++source.next;
    } else {
        ChainPlaceOf& at = source.at;
        at.begin = at.entry->end;
        ++at.index;
        --at.entry;  // entries grow down from the block's end
        // The chain's lines a few ahead, fetched now: other cores wrote them, and with several
        // chains merged a chain's next line is needed only after the others' lines between.
        if (at.index + kFetchAheadLines < at.end) {
            // Within the block: its text ends below the entries of the lines ahead.
            const char* const text = at.block->Text();
            const LineEntry* const entryAhead = at.entry - kFetchAheadLines;
            const size_t textRoom =
                static_cast<size_t>(reinterpret_cast<const char*>(entryAhead) - text);
            __builtin_prefetch(entryAhead);
            // Every cache line of the text up to the mark, not one a line: lines are longer
            // than a cache line, and one fetch a line would leave the rest to be missed. From
            // half the distance on: nearer text is wanted too soon for a fetch to help.
            const size_t ahead = std::min<size_t>(at.begin + kFetchAheadBytes, textRoom);
            at.fetched = std::max(at.fetched, at.begin + kFetchAheadBytes / 2);
            for (uint32_t n = 0; at.fetched < ahead && n < kFetchesAPass; ++n) {
                __builtin_prefetch(text + at.fetched);
                at.fetched += kCacheLine;
            }
        }
    }
    Settle(i);
}

size_t LineBatch::Oldest(uint64_t* order) const {
    // One pass without branches over the sources' next orders.
    size_t best = 0;
    uint64_t oldest = kExhausted;
    for (size_t i = 0; i < m_Orders.size(); ++i) {
        const bool older = DrawnBefore(m_Orders[i], oldest);
        oldest = older ? m_Orders[i] : oldest;
        best = older ? i : best;
    }
    *order = oldest;
    return best;
}

std::string_view LineBatch::TextOf(const Source& source, int* seqNo) const {
    if (source.sorted) {
        const LineRef& ref = source.refs[source.next];
        *seqNo = ref.block->Entry(ref.index)->seqNo;
        return ref.block->Line(ref.index);
    }
    const ChainPlaceOf& at = source.at;
    *seqNo = at.entry->seqNo;
    return std::string_view(at.block->Text() + at.begin, at.entry->end - at.begin);
}

std::string_view LineBatch::Run(size_t maxLines, size_t maxBytes, size_t* lines) {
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
    ChainPlaceOf& at = m_Sources[only].at;
    const uint32_t begin = at.begin;
    // The most lines within maxBytes, found by halving: the ends grow along the block, and a
    // block's thousands of entries are not read one by one.
    uint32_t taken = 1;
    uint32_t most = static_cast<uint32_t>(std::min<size_t>(at.end - at.index, maxLines));
    while (taken < most) {
        const uint32_t mid = most - (most - taken) / 2;
        if ((at.entry - (mid - 1))->end - begin <= maxBytes) {
            taken = mid;
        } else {
            most = mid - 1;
        }
    }
    const uint32_t end = (at.entry - (taken - 1))->end;
    const std::string_view run(at.block->Text() + begin, end - begin);
    at.index += taken;
    at.entry -= taken;
    at.begin = end;
    Settle(only);
    *lines = taken;
    return run;
}

void LineBatch::Mark() {
    for (Source& source : m_Sources) {
        source.marked = source.at;
        source.nextMarked = source.next;
    }
}

void LineBatch::Back() {
    for (size_t i = 0; i < m_Sources.size(); ++i) {
        m_Sources[i].at = m_Sources[i].marked;
        m_Sources[i].next = m_Sources[i].nextMarked;
        Settle(i);
    }
}

void LineBatch::Done() {
    for (Source& source : m_Sources) {
        if (source.sorted) {
            for (size_t k = source.nextMarked; k < source.next; ++k) {
                source.refs[k].block->MarkDone(source.refs[k].index);
            }
            continue;
        }
        // Every block from the mark to the walk's place, whole but the last.
        for (LineBlock* block = source.marked.block; block != nullptr; block = block->next) {
            if (block == source.at.block) {
                if (source.at.index > block->DonePrefix()) block->MarkDoneUpTo(source.at.index);
                break;
            }
            block->MarkDoneUpTo(block == source.last ? source.lastCount : block->Count());
        }
    }
    Mark();
}

void LineBatch::ChainPlaces(std::vector<ChainPlace>* places) const {
    places->clear();
    for (const Source& source : m_Sources) {
        if (!source.sorted) places->push_back(ChainPlace{source.shard, source.at.block});
    }
}

WalkedLines::WalkedLines(LineBatch batch, Mutex* lock, PendingStore* record)
    : m_Batch(std::move(batch)), m_pLock(lock), m_pRecord(record) {}

size_t WalkedLines::Next(size_t maxLines, size_t maxBytes, std::string_view lineEnd,
                         std::string* buffer, std::string_view* bytes) {
    std::unique_lock<Mutex> lock;
    if (m_pLock != nullptr) lock = std::unique_lock<Mutex>(*m_pLock);
    size_t taken = 0;
    size_t added = 0;
    m_nLotBytes = 0;
    if (lineEnd.empty()) {
        const std::string_view run = m_Batch.Run(maxLines, maxBytes, &taken);
        m_nLotBytes = run.size();
        // A short run (the end of a block) is gathered with the lines after it.
        if (taken > 0 && (taken == maxLines || run.size() >= maxBytes / kShortRunParts)) {
            *bytes = run;
            return taken;
        }
        buffer->append(run.data(), run.size());
        added = run.size();
    }
    buffer->reserve(maxBytes + lineEnd.size());
    m_Batch.Walk([&](std::string_view text, int) {
        if (taken == maxLines) return false;
        const size_t size = text.size() + lineEnd.size();
        if (taken > 0 && added + size > maxBytes) return false;
        buffer->append(text.data(), text.size());
        if (!lineEnd.empty()) buffer->append(lineEnd.data(), lineEnd.size());
        m_nLotBytes += text.size();
        added += size;
        ++taken;
        return true;
    });
    *bytes = *buffer;
    return taken;
}

void WalkedLines::Written() {
    std::unique_lock<Mutex> lock;
    if (m_pLock != nullptr) lock = std::unique_lock<Mutex>(*m_pLock);
    m_Batch.Done();
    AfterWritten(m_nLotBytes);
    m_nLotBytes = 0;
}

void WalkedLines::NotWritten() {
    std::unique_lock<Mutex> lock;
    if (m_pLock != nullptr) lock = std::unique_lock<Mutex>(*m_pLock);
    m_Batch.Back();
    m_nLotBytes = 0;
}

}  // namespace Pellix
