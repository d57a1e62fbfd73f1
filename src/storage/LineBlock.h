// LineBlock: a block of pending lines, in a pending store's mapping or on the heap, laid out
// alike in both, so that the flush and the recovery read them the same way:
//
//   | BlockHeader | line 0 | line 1 | ...  free room  ... | entry 1 | entry 0 |
//
// The lines' bytes lie back to back after the header, exactly as they go to disk (an encrypted
// line without its line end); the entries grow down from the block's end, entry i saying where
// line i ends and carrying its number and draw order. A writer fills a block under its shard's
// lock and publishes each line with a release store of the block's committed count, so that
// whatever reads the block, a flush or the recovery after the process died, finds every line
// below that count whole.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace Pellix {

class PendingStore;

struct LineEntry {
    uint64_t order;  // the draw order (kOrderMask), and the flags above it
    uint32_t end;    // offset just past the line's last byte, counted from the block's text
    int32_t seqNo;   // the record's number; 0 when it has none
};
static_assert(sizeof(LineEntry) == 16, "entries are 16 bytes");

// Flags in LineEntry::order. Done: the line is on disk or was dropped (lines below the block's
// done prefix are done without it). Cipher text: a line of the encrypted series, given its line
// end as it is written.
constexpr uint64_t kLineDone = uint64_t{1} << 63;
constexpr uint64_t kLineCipherText = uint64_t{1} << 62;
constexpr uint64_t kOrderMask = kLineCipherText - 1;

// The block's first 32 bytes. `bytes` and `magic` let the recovery walk the blocks of a store
// from the first; a block holds lines exactly while its magic is kBlockHolding. The lines below
// `donePrefix` are done, as are those whose entry says so.
struct BlockHeader {
    uint32_t magic;
    uint32_t bytes;  // the block's size, this header included
    uint32_t shard;  // the queue that fills it
    std::atomic<uint32_t> committed;
    uint64_t sequence;  // blocks of a store are handed out in this order
    std::atomic<uint32_t> donePrefix;
    uint32_t unused;
};
static_assert(sizeof(BlockHeader) == 32, "the block header is 32 bytes");

constexpr uint32_t kBlockHolding = 0x4B4C5850;  // "PXLK"

// On cache lines of its own: a writer updates its block's counts with every line, and blocks
// taken one after another by writers of different shards would otherwise share a line.
class alignas(64) LineBlock {
  public:
    // The block in `memory` (`bytes` long, 16-byte aligned); `durable` when it lies in a store.
    LineBlock(char* memory, uint32_t bytes, bool durable)
        : m_pBase(memory), m_nBytes(bytes), m_bDurable(durable) {}
    // A block on the heap of `bytes` (a multiple of 8), which it owns. Throws std::bad_alloc.
    explicit LineBlock(uint32_t bytes)
        : m_pOwned(new uint64_t[bytes / sizeof(uint64_t)]),
          m_pBase(reinterpret_cast<char*>(m_pOwned.get())),
          m_nBytes(bytes),
          m_bDurable(false) {
        Header()->magic = 0;
    }
    LineBlock(const LineBlock&) = delete;
    LineBlock& operator=(const LineBlock&) = delete;

    // The room a block needs to hold one line of `length` bytes.
    static uint64_t BytesFor(size_t length) {
        return sizeof(BlockHeader) + length + sizeof(LineEntry);
    }

    BlockHeader* Header() const { return reinterpret_cast<BlockHeader*>(m_pBase); }
    uint32_t Bytes() const { return m_nBytes; }
    bool Durable() const { return m_bDurable; }
    char* Base() const { return m_pBase; }

    // Begins holding lines for `shard`: no line committed, then the magic.
    void Open(uint32_t shard, uint64_t sequence) {
        BlockHeader* header = Header();
        header->committed.store(0, std::memory_order_relaxed);
        header->donePrefix.store(0, std::memory_order_relaxed);
        header->shard = shard;
        header->sequence = sequence;
        header->bytes = m_nBytes;
        // Only a later reader of the file sees the magic (no thread of this process reads
        // it): the order of the stores is all that counts, so a death in between leaves no
        // magic on a header half made.
        std::atomic_signal_fence(std::memory_order_release);
        header->magic = kBlockHolding;
        m_nUsed = 0;
        m_nCount = 0;
        m_bInOrder = true;
        m_bSealed = false;
        m_nDonePrefix = 0;
        m_nDone = 0;
        m_bFlagged = false;
        next = nullptr;
    }
    // Holds no lines any more.
    void Close() { Header()->magic = 0; }

    // Entry i and the text of line i. REQUIRES: i below the committed count.
    LineEntry* Entry(uint32_t i) const {
        return reinterpret_cast<LineEntry*>(m_pBase + m_nBytes) - (i + 1);
    }
    const char* Text() const { return m_pBase + sizeof(BlockHeader); }
    uint32_t Begin(uint32_t i) const { return i == 0 ? 0 : Entry(i - 1)->end; }
    std::string_view Line(uint32_t i) const {
        const uint32_t begin = Begin(i);
        return std::string_view(Text() + begin, Entry(i)->end - begin);
    }

    // --- The writer's side, guarded by the shard's lock.
    bool Fits(size_t length) const {
        return !m_bSealed &&
               sizeof(BlockHeader) + m_nUsed + length + (m_nCount + 1) * sizeof(LineEntry) <=
                   m_nBytes;
    }
    // Takes no more lines: the shard's next line goes into a block of its own.
    void Seal() { m_bSealed = true; }
    // Where the next line goes: a line written here first is published by Commit.
    char* Room() const { return m_pBase + sizeof(BlockHeader) + m_nUsed; }
    // Copies the line in and publishes it. `inOrder`: its order is not below the shard's last.
    // REQUIRES: Fits(length).
    void Append(const char* text, size_t length, uint64_t order, int seqNo, bool inOrder) {
        if (length > 0) std::memcpy(Room(), text, length);
        Commit(length, order, seqNo, inOrder);
    }
    // Publishes the line of `length` bytes written at Room(), as Append does.
    // REQUIRES: Fits(length).
    void Commit(size_t length, uint64_t order, int seqNo, bool inOrder) {
        m_nUsed += static_cast<uint32_t>(length);
        LineEntry* entry = Entry(m_nCount);
        entry->order = order;
        entry->end = m_nUsed;
        entry->seqNo = seqNo;
        ++m_nCount;
        m_bInOrder = m_bInOrder && inOrder;
        Header()->committed.store(m_nCount, std::memory_order_release);
        // The next lines' room and entries, fetched for writing ahead of them: a block's memory
        // was last read by the flush on another core, or never touched, and a writer storing
        // into it cold would stall at its next atomic operation until those lines arrived.
        const char* const next = m_pBase + sizeof(BlockHeader) + m_nUsed;
        if (next + kPrefetchAhead < reinterpret_cast<const char*>(entry)) {
            __builtin_prefetch(next + kPrefetchAhead, 1);
            __builtin_prefetch(reinterpret_cast<const char*>(entry) - kEntriesAhead, 1);
        }
    }
    // Lines appended; guarded by the shard's lock.
    uint32_t Count() const { return m_nCount; }
    // No line of the block is below the draw order of a line before it in its shard.
    bool InOrder() const { return m_bInOrder; }

    // For a block read back from a store: `count` lines are committed, those below
    // `donePrefix` (at most `count`) done.
    void SetRecovered(uint32_t count, uint32_t used, uint32_t donePrefix) {
        m_nCount = count;
        m_nUsed = used;
        m_bInOrder = false;
        m_nDonePrefix = donePrefix;
        m_nDone = donePrefix;
        m_bFlagged = false;
    }

    // --- The flush's side, guarded by the storage's queue lock.
    uint32_t DonePrefix() const { return m_nDonePrefix; }
    uint32_t DoneCount() const { return m_nDone; }
    bool IsDone(uint32_t i) const {
        return i < m_nDonePrefix || (Entry(i)->order & kLineDone) != 0;
    }
    // Lines [DonePrefix(), prefix) are done, none of them flagged. REQUIRES: prefix up to the
    // committed count.
    void MarkDoneUpTo(uint32_t prefix) {
        m_nDone += prefix - m_nDonePrefix;
        m_nDonePrefix = prefix;
        Header()->donePrefix.store(prefix, std::memory_order_release);
    }
    // Line i is done. REQUIRES: it was not.
    void MarkDone(uint32_t i) {
        Entry(i)->order |= kLineDone;
        ++m_nDone;
        m_bFlagged = true;
    }
    // A line beyond the done prefix is done by its own flag: the block's lines are walked
    // one by one.
    bool Flagged() const { return m_bFlagged; }

    // The next block of the shard (written under the shard's lock before the block is seen
    // by a flush), or the next free block of the pool.
    LineBlock* next = nullptr;
    // The store the block lies in; null for a heap block.
    PendingStore* store = nullptr;

  private:
    // How far ahead of the next line's text, and of its entry, the block is fetched.
    static constexpr size_t kPrefetchAhead = 256;
    static constexpr size_t kEntriesAhead = 64;

    const std::unique_ptr<uint64_t[]> m_pOwned;  // the memory of a heap block
    char* const m_pBase;
    const uint32_t m_nBytes;
    const bool m_bDurable;
    uint32_t m_nUsed = 0;
    uint32_t m_nCount = 0;
    bool m_bInOrder = true;
    bool m_bSealed = false;
    uint32_t m_nDonePrefix = 0;
    uint32_t m_nDone = 0;
    bool m_bFlagged = false;
};

}  // namespace Pellix
