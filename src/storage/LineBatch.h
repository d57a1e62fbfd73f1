// LineBatch: a walk in draw order over the lines a flush took from its storage's shards, where
// they lie; and LinesToWrite, what the flush's writing asks of such lines.
//
// Each shard gives one source: its chain of blocks up to where the flush cut it. A source
// whose lines are in draw order is walked from block to block; one whose writers interleaved
// (two threads shared the shard) is walked through an index sorted by draw order. Lines done
// before the walk began are passed over; while it is open, nothing else marks lines done.
// Not thread-safe: the storage's queue lock guards the walk and the lines' done marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Mutex.h"
#include "storage/LineBlock.h"

namespace Pellix {

class PendingStore;

// One shard's lines as a flush took them: its blocks from `first` to `last`, of `last` the
// lines below `lastCount`; `inOrder` when every one of them is in draw order and no line of
// the chain beyond a block's done prefix is done.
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
    uint32_t rank = 0;  // its place in its chain, which keeps equal orders in place when sorted
};

// What a flush's writing asks of the lines it writes: handed out in the order they go to disk,
// each lot until the writing says whether it reached the disk.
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

    // The bytes of the index of the sources whose lines are sorted: memory the batch holds
    // beside the lines, for as long as it lives.
    size_t IndexBytes() const;

    // Calls visit(text, seqNo) for the lines in draw order (equal orders from the earlier
    // source first) until it returns false; the walk goes on after the lines visit took
    // (returned true for).
    template <typename Visit>
    void Walk(Visit visit);

    // While lines are left of one in-order source only: its next lines that lie back to back,
    // at least one, at most `maxLines`, more than one only within `maxBytes`; *lines gets their
    // count. Empty (and *lines 0) otherwise. The walk goes on after them.
    std::string_view Run(size_t maxLines, size_t maxBytes, size_t* lines);

    // The lines walked since the last Mark (or since the batch was made): Done marks them done
    // where they lie, Back puts the walk back before them.
    void Mark();
    void Done();
    void Back();

    // The sources walked in chains: their shard and the block the walk is in; the lines of
    // the blocks before it are all done once Done was called.
    struct ChainPlace {
        size_t shard;
        LineBlock* block;
    };
    void ChainPlaces(std::vector<ChainPlace>* places) const;

  private:
    static constexpr uint64_t kExhausted = UINT64_MAX;

    // Where a chain's walk is: entry `index` of `block` (its entry and text place at hand), of
    // the block the entries below `end` in the walk.
    struct ChainPlaceOf {
        LineBlock* block = nullptr;
        const LineEntry* entry = nullptr;
        uint32_t index = 0;
        uint32_t end = 0;
        uint32_t begin = 0;    // where line `index` begins in the block's text
        uint32_t fetched = 0;  // the text below this offset has been fetched ahead
    };
    struct Source {
        size_t shard = 0;
        bool sorted = false;
        ChainPlaceOf at;
        ChainPlaceOf marked;
        LineBlock* last = nullptr;
        uint32_t lastCount = 0;
        std::vector<LineRef> refs;  // sorted: its lines
        size_t next = 0;            // sorted: the next of refs
        size_t nextMarked = 0;
    };

    // Enters `block` of the chain at its first line not done.
    void Enter(Source& source, LineBlock* block);
    // Sets the source's next order (kExhausted when none is left), entering the next block
    // when the walk is at a block's end.
    void Settle(size_t source);
    void Pass(size_t source);
    // The source whose next line is oldest; kExhausted in *order when none is left.
    size_t Oldest(uint64_t* order) const;
    std::string_view TextOf(const Source& source, int* seqNo) const;

    std::vector<Source> m_Sources;
    std::vector<uint64_t> m_Orders;  // each source's next order, kExhausted when done
};

// LinesToWrite over a LineBatch: lines handed out in the walk's order, a lot at a time, marked
// done where they lie once written. A lot of one chain's lines that lie back to back is handed
// out where it lies, unless it is short; other lots are gathered.
class WalkedLines : public LinesToWrite {
  public:
    // `lock` (null: none) guards the lines' done marks and is taken by every call; `record` is
    // the store writes are recorded in.
    WalkedLines(LineBatch batch, Mutex* lock, PendingStore* record);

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
    Mutex* const m_pLock;
    PendingStore* const m_pRecord;
    size_t m_nLotBytes = 0;  // the line bytes of the last Next
};

template <typename Visit>
void LineBatch::Walk(Visit visit) {
    for (;;) {
        uint64_t order = 0;
        const size_t best = Oldest(&order);
        if (order == kExhausted) return;
        int seqNo = 0;
        const std::string_view text = TextOf(m_Sources[best], &seqNo);
        if (!visit(text, seqNo)) return;
        Pass(best);
    }
}

}  // namespace Pellix
