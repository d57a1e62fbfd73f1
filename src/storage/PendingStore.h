// PendingStore: the file in the log folder that holds the pending lines of one storage of one
// process, mapped into memory, so that every line a writer has queued is in the file the moment
// its call returns and outlives the process, however it dies.
//
// Layout (numbers in the byte order of the machine that made it; a store is read back only by
// a later run on the same machine):
//
//   | StoreHeader, 4096 bytes | block 0 (60 KiB) | block | block | ... |
//
// The file grows by regions cut into blocks of 256 KiB (block 0 fills the first granule), or
// given whole, in 64 KiB granules, to one block for a line longer than block 0 holds. Every
// block begins with its BlockHeader (LineBlock.h), so the blocks are walked from the first by
// their sizes. The header names the storage and records the write a flush has in progress:
// which file (its identity and name), its length before the write and the write's length, so
// that a later run can tell what of an interrupted write reached the file.
//
// Thread behaviour: TakeBlock and ReturnBlock are the caller's to serialise (BlockPool holds
// a lock); the write record is the flushing thread's alone.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Env.h"
#include "storage/LineBlock.h"

namespace Pellix {

// What a flush was writing when its process ended.
struct InterruptedWrite {
    enum class Kind { kNone, kLines, kOther };
    Kind kind = Kind::kNone;
    FileIdentity file;      // the line file written
    std::string fileName;   // its name in the storage's folder (empty when it was too long)
    uint64_t offset = 0;    // its length before the write
    uint64_t length = 0;    // the write's bytes
    bool lineEnds = false;  // kLines: each line was given "\r\n"
    std::string other;      // kOther: the bytes written (a line of the storage's own)
};

class PendingStore {
  public:
    // Bytes before block 0, and the longest storage name a store can hold.
    static constexpr uint64_t kHeaderBytes = 4096;
    static constexpr size_t kMaxNameBytes = 2048;
    // The size of the blocks a region is cut into: a flush writes a block's lines in one
    // write where they lie, so the larger the block, the fewer the writes.
    static constexpr uint64_t kBlockBytes = 256 * 1024;
    // The most room a line may need (LineBlock::BytesFor) to go into the store's blocks,
    // block 0, the shortest, among them; a line that needs more gets a block of its own.
    static constexpr uint64_t kMaxSharedNeed = Env::kMapGranule - kHeaderBytes;
    // The most an "other" write can be that the header records.
    static constexpr size_t kMaxOtherBytes = 1024;

    // Creates this process's store for the storage `name` in `dir` (the log folder), under the
    // first free name <base>.<process>-<n>.pending. kInvalid for a name too long to hold.
    static Status Create(Env& env, const std::string& dir, const std::string& name,
                         std::unique_ptr<PendingStore>* store);
    // Opens the store at `path` that no process holds (kLocked when one does). kInvalid when
    // the file is no store (a torn creation leaves a file of zeros): it is nobody's.
    static Status Open(Env& env, const FilePath& path, std::unique_ptr<PendingStore>* store);
    // Open for a store named after `process`: while that process no longer runs, the system
    // may hold its lock a moment after its death; then the open is tried again, for up to
    // kLockLingerMs. A store of a process that runs is its own (kLocked at once).
    static Status OpenLeft(Env& env, const FilePath& path, uint32_t process,
                           std::unique_ptr<PendingStore>* store);
    static constexpr int kLockLingerMs = 2000;

    ~PendingStore();
    PendingStore(const PendingStore&) = delete;
    PendingStore& operator=(const PendingStore&) = delete;

    const std::string& Path() const { return m_sPath; }
    // The name of the storage whose lines it holds.
    const std::string& StorageName() const { return m_sName; }

    // A block that fits a line of `length` bytes, opened for `shard`: a free one, or one of a
    // new region. Null when the file cannot grow (disk full), or the line is too long.
    LineBlock* TakeBlock(size_t length, uint32_t shard);
    // REQUIRES: `block` is this store's and holds no pending line.
    void ReturnBlock(LineBlock* block);

    // Records the write that is about to begin (kLines or kOther, with the bytes of an other
    // write), then clears it once the write has ended and its lines are marked done.
    void BeginWrite(InterruptedWrite::Kind kind, const FileIdentity& file,
                    const std::string& fileName, uint64_t offset, uint64_t length, bool lineEnds,
                    std::string_view other);
    void EndWrite();
    // The write recorded and never cleared; false when none.
    bool Interrupted(InterruptedWrite* write) const;

    // The blocks that hold lines, read back once from an opened store: each one's committed
    // lines, as far as they are whole and in place. Owned by the store.
    std::vector<LineBlock*> HoldingBlocks();
    // The same for this process's own store at the end of a process whose other threads were
    // stopped wherever they were: each block's lines as the file tells them (its committed
    // count and done marks), which a later run would find, not as this process counted them.
    // REQUIRES: no other thread runs, and none was stopped holding the lock TakeBlock and
    // ReturnBlock are called under.
    std::vector<LineBlock*> HoldingBlocksAtProcessEnd();

    // Blocks taken and not returned.
    size_t BlocksOut() const { return m_nBlocksOut; }
    // Whether the file is still where it was made (not removed, nor its folder).
    bool StillThere() const { return m_pFile != nullptr && m_pFile->StillNamed(); }

    // Removes the file; the store holds nothing afterwards.
    Status Remove();

  private:
    struct Header;

    PendingStore(std::unique_ptr<MappedFile> file, std::string path, char* first);
    Header* header() const { return m_pHeader; }
    // Maps `bytes` more and cuts them into free blocks (one when `whole`); false when no block
    // came of it.
    bool GrowBy(uint64_t bytes, bool whole);
    // Writes the header of a free block of `bytes` at `memory` into the file.
    static void LayOutFreeBlock(char* memory, uint64_t bytes);
    // The descriptor of the block laid out at `memory`, kept with the store's. Throws
    // std::bad_alloc.
    LineBlock* AddBlock(char* memory, uint64_t bytes);
    // Sets `block` (whose header `found` says it holds lines) to the committed lines its file
    // holds, as far as they are whole and in place, and its done prefix.
    static void ReadBack(LineBlock* block, const BlockHeader* found);

    std::unique_ptr<MappedFile> m_pFile;
    const std::string m_sPath;
    std::string m_sName;
    Header* m_pHeader;
    std::deque<std::unique_ptr<LineBlock>> m_Blocks;  // every block of the file
    std::vector<LineBlock*> m_Free;                   // free blocks of kBlockBytes or less
    std::vector<LineBlock*> m_FreeLong;               // free blocks for long lines
    uint64_t m_nNextSequence = 1;
    size_t m_nBlocksOut = 0;
    uint64_t m_nGrowBytes = kBlockBytes;  // the next region's size for blocks of kBlockBytes
};

}  // namespace Pellix
