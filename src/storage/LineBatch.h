// LineBatch: a walk in draw order over the lines a flush took from its storage's shards, where
// they lie; and LinesToWrite, what the flush's writing asks of such lines.
//
// Each shard gives one source: its chain of blocks up to where the flush cut it. A source
// whose lines are in draw order is walked from block to block; one whose writers interleaved
// (two threads shared the shard) is walked through an index sorted by draw order. Lines done
// (written or dropped) and lines in flight are passed over, so a walk sees only lines still to
// be written. Not thread-safe: the storage's queue lock guards the walk and the lines' flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "storage/LineBlock.h"

namespace Pellix {

class PendingStore;

// One shard's lines as a flush took them: its blocks from `first` to `last`, of `last` the
// lines below `lastCount`; `inOrder` when every one of them is in draw order.
struct ShardCut {
    size_t shard = 0;
    LineBlock* first = nullptr;
    LineBlock* last = nullptr;
    uint32_t lastCount = 0;
    bool inOrder = true;
};

// A line where it lies: entry `index` of `block`.
struct LineRef {
    uint64_t order;  // the draw order, without flags
    LineBlock* block;
    uint32_t index;
};

// What a flush's writing asks of the lines it writes: handed out in the order they go to disk,
// each lot in flight until the writing says whether it reached the disk.
class LinesToWrite {
  public:
    virtual ~LinesToWrite() = default;
    // The next lines: at least one, at most `maxLines`, and more than one only while they and a
    // `lineEnd` after each come to no more than `maxBytes`. *bytes is set to them: where they
    // lie, when they lie back to back and need no line end, else appended to *buffer. 0 when no
    // line is left. REQUIRES: maxLines >= 1; the lot before was Written or NotWritten.
    virtual size_t Next(size_t maxLines, size_t maxBytes, std::string_view lineEnd,
                        std::string* buffer, std::string_view* bytes) = 0;
    // The lines of the last Next are on disk; or are not, and wait for a later flush.
    virtual void Written() = 0;
    virtual void NotWritten() = 0;
    // The store a write of these lines is recorded in before it is made; null for none.
    virtual PendingStore* Record() const = 0;
};

class LineBatch {
  public:
    // The lines of `cuts`; a cut out of order is sorted. Throws std::bad_alloc.
    explicit LineBatch(const std::vector<ShardCut>& cuts);
    // The lines of one list, walked in its order (already in draw order).
    explicit LineBatch(std::vector<LineRef> lines);

    // Calls visit(source, block, index) for the lines not done and not in flight, in draw
    // order (equal orders from the earlier source first), until it returns false; the walk
    // goes on after the lines visit took (returned true for).
    template <typename Visit>
    void Walk(Visit visit);

    // While lines are left of one in-order source only: its next lines that lie back to back,
    // at least one, at most `maxLines`, more than one only within `maxBytes`; *lines gets their
    // count, *block and *first where they begin. Empty (and *lines 0) otherwise. The walk goes
    // on after them.
    std::string_view Run(size_t maxLines, size_t maxBytes, size_t* lines, LineBlock** block,
                         uint32_t* first);

    // The sources walked in chains: their shard and the block the walk is in; the lines of
    // the blocks before it are all passed.
    struct ChainPlace {
        size_t shard;
        LineBlock* block;
    };
    void ChainPlaces(std::vector<ChainPlace>* places) const;

  private:
    static constexpr uint64_t kExhausted = UINT64_MAX;

    static bool IsPending(const LineEntry* entry) {
        return (entry->order & (kLineDone | kLineInFlight)) == 0;
    }

    struct Source {
        size_t shard = 0;
        bool sorted = false;
        // Walked in its chain: the block and entry the walk is at, the entries of that block in
        // the cut, and the cut's last block and count.
        LineBlock* block = nullptr;
        uint32_t index = 0;
        uint32_t end = 0;
        LineBlock* last = nullptr;
        uint32_t lastCount = 0;
        // Walked through an index.
        std::vector<LineRef> refs;
        size_t at = 0;
    };

    // Moves the source to its next line still to be written and sets its order (kExhausted
    // when none is left).
    void Settle(size_t source);
    void Pass(size_t source);
    // The source whose next line is oldest; kExhausted in *order when none is left.
    size_t Oldest(uint64_t* order) const;

    std::vector<Source> m_Sources;
    std::vector<uint64_t> m_Orders;  // each source's next order, kExhausted when done
};

// LinesToWrite over a LineBatch: lines handed out in the walk's order, a lot at a time, their
// flags kept in their blocks (in flight, then done). A lot of one chain's lines that lie back
// to back is handed out where it lies, unless it is short; other lots are gathered.
class WalkedLines : public LinesToWrite {
  public:
    // `lock` (null: none) guards the lines' flags and is taken by every call; `record` is the
    // store writes are recorded in.
    WalkedLines(LineBatch batch, std::mutex* lock, PendingStore* record);
    // A lot still out is not written.
    ~WalkedLines() override;

    size_t Next(size_t maxLines, size_t maxBytes, std::string_view lineEnd, std::string* buffer,
                std::string_view* bytes) override;
    void Written() override;
    void NotWritten() override;
    PendingStore* Record() const override { return m_pRecord; }

  protected:
    // Called by Written, holding the lock, with the bytes of the lot's lines (their line ends
    // not counted).
    virtual void AfterWritten(size_t bytes) { (void)bytes; }
    LineBatch m_Batch;

  private:
    void Settle(bool written);

    std::mutex* const m_pLock;
    PendingStore* const m_pRecord;
    std::vector<LineRef> m_Lot;  // the lines handed out by the last Next
};

template <typename Visit>
void LineBatch::Walk(Visit visit) {
    for (;;) {
        uint64_t order = 0;
        const size_t best = Oldest(&order);
        if (order == kExhausted) return;
        Source& source = m_Sources[best];
        LineBlock* block = source.sorted ? source.refs[source.at].block : source.block;
        const uint32_t index = source.sorted ? source.refs[source.at].index : source.index;
        // Dropped since the walk came to it.
        if (!IsPending(block->Entry(index))) {
            Settle(best);
            continue;
        }
        if (!visit(best, block, index)) return;
        Pass(best);
    }
}

}  // namespace Pellix
