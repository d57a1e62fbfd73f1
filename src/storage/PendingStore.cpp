// PendingStore: creating, growing and reading back the mapped file of a storage's pending lines.
#include "storage/PendingStore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "format/FileNames.h"

namespace Pellix {

namespace {

constexpr char kStoreMagic[8] = {'P', 'X', 'P', 'E', 'N', 'D', '0', '1'};
// Regions for blocks of kBlockBytes double up to this size.
constexpr uint64_t kMaxGrowBytes = uint64_t{4} << 20;
// Names tried for one process before creation gives up.
constexpr uint32_t kNameAttempts = 64;

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

struct PendingStore::Header {
    char magic[8];  // kStoreMagic, written last when the store is made
    uint32_t headerBytes;
    uint32_t nameBytes;
    std::atomic<uint32_t> writing;  // an InterruptedWrite::Kind; fields below valid unless kNone
    uint32_t lineEnds;
    uint64_t fileVolume;
    uint64_t fileIndex;
    uint64_t offset;
    uint64_t length;
    uint32_t fileNameBytes;
    uint32_t otherBytes;
    char fileName[512];
    char other[kMaxOtherBytes];
    char name[kMaxNameBytes];
};

PendingStore::PendingStore(std::unique_ptr<MappedFile> file, std::string path, char* first)
    : m_pFile(std::move(file)),
      m_sPath(std::move(path)),
      m_pHeader(reinterpret_cast<Header*>(first)) {
    static_assert(sizeof(Header) <= kHeaderBytes, "the header fits before block 0");
}

PendingStore::~PendingStore() = default;

Status PendingStore::Create(Env& env, const std::string& dir, const std::string& name,
                            std::unique_ptr<PendingStore>* store) {
    if (name.size() > kMaxNameBytes) {
        return Status::Error(StatusCode::kInvalid, 0, "storage name too long for a store");
    }
    const char separator = env.PathSeparator();
    const std::string base = SplitNamePrefix(dir, name, separator).base;
    const uint32_t process = env.ProcessId();
    Status status;
    for (uint32_t n = 0; n < kNameAttempts; ++n) {
        const std::string path = dir + separator + PendingStoreNameOf(base, process, n);
        std::unique_ptr<MappedFile> file;
        char* region = nullptr;
        // Inside the log folder nothing is reached through a link.
        status = env.CreateMappedFile(FilePath::Beneath(path, dir.size()), Env::kMapGranule, &file,
                                      &region);
        if (status.code() == StatusCode::kExists) continue;
        if (!status.ok()) return status;
        std::unique_ptr<PendingStore> made(new PendingStore(std::move(file), path, region));
        Header* header = made->header();
        header->headerBytes = static_cast<uint32_t>(kHeaderBytes);
        header->nameBytes = static_cast<uint32_t>(name.size());
        std::memcpy(header->name, name.data(), name.size());
        made->m_sName = name;
        LayOutFreeBlock(region + kHeaderBytes, Env::kMapGranule - kHeaderBytes);
        made->AddBlock(region + kHeaderBytes, Env::kMapGranule - kHeaderBytes);
        // Whole before it says it is a store; only a later reader of the file looks, so the
        // order of the stores is all that counts.
        std::atomic_signal_fence(std::memory_order_release);
        std::memcpy(header->magic, kStoreMagic, sizeof kStoreMagic);
        *store = std::move(made);
        return Status::OK();
    }
    return status;
}

Status PendingStore::Open(Env& env, const FilePath& path, std::unique_ptr<PendingStore>* store) {
    std::unique_ptr<MappedFile> file;
    char* region = nullptr;
    Status status = env.OpenMappedFile(path, &file, &region);
    if (!status.ok()) return status;
    const Header* header = reinterpret_cast<const Header*>(region);
    if (file->Length() < kHeaderBytes || region == nullptr ||
        std::memcmp(header->magic, kStoreMagic, sizeof kStoreMagic) != 0 ||
        header->headerBytes != kHeaderBytes || header->nameBytes > kMaxNameBytes) {
        // Kept open: the caller may remove it.
        store->reset(new PendingStore(std::move(file), path.str(), nullptr));
        return Status::Error(StatusCode::kInvalid, 0, path.str() + ": not a pending store");
    }
    std::unique_ptr<PendingStore> opened(new PendingStore(std::move(file), path.str(), region));
    opened->m_sName.assign(header->name, header->nameBytes);
    *store = std::move(opened);
    return Status::OK();
}

Status PendingStore::OpenLeft(Env& env, const FilePath& path, uint32_t process,
                              std::unique_ptr<PendingStore>* store) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockLingerMs);
    for (;;) {
        const Status status = Open(env, path, store);
        if (status.code() != StatusCode::kLocked || env.ProcessRuns(process) ||
            std::chrono::steady_clock::now() >= giveUp) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PendingStore::LayOutFreeBlock(char* memory, uint64_t bytes) {
    BlockHeader* header = reinterpret_cast<BlockHeader*>(memory);
    header->magic = 0;
    header->bytes = static_cast<uint32_t>(bytes);
}

LineBlock* PendingStore::AddBlock(char* memory, uint64_t bytes) {
    m_Blocks.push_back(std::make_unique<LineBlock>(memory, static_cast<uint32_t>(bytes), true));
    LineBlock* block = m_Blocks.back().get();
    block->store = this;
    return block;
}

bool PendingStore::GrowBy(uint64_t bytes, bool whole) {
    if (m_pFile == nullptr || m_pHeader == nullptr) return false;
    if (bytes > UINT32_MAX) return false;
    char* region = nullptr;
    // The lists take every block of the file without allocating once it has grown, so a
    // block given back never allocates.
    const size_t count = whole ? 1 : static_cast<size_t>(bytes / kBlockBytes);
    m_Free.reserve(m_Blocks.size() + count);
    m_FreeLong.reserve(m_Blocks.size() + 1);
    if (!m_pFile->Grow(bytes, &region).ok()) return false;
    // Every block of the region is in the file before any gets its descriptor, so that a later
    // reader walks past the whole region even when memory for a descriptor runs out.
    const uint64_t blockBytes = whole ? bytes : kBlockBytes;
    for (uint64_t at = 0; at < bytes; at += blockBytes) LayOutFreeBlock(region + at, blockBytes);
    size_t made = 0;
    try {
        for (uint64_t at = 0; at < bytes; at += blockBytes, ++made) {
            LineBlock* block = AddBlock(region + at, blockBytes);
            (whole ? m_FreeLong : m_Free).push_back(block);
        }
    } catch (...) {
        // Out of memory for a descriptor: the blocks made so far are free all the same; the
        // rest stay in the file, free and unused.
    }
    return made > 0;
}

LineBlock* PendingStore::TakeBlock(size_t length, uint32_t shard) {
    const uint64_t need = LineBlock::BytesFor(length);
    LineBlock* block = nullptr;
    try {
        if (need <= kMaxSharedNeed) {
            if (m_Free.empty() && GrowBy(m_nGrowBytes, false)) {
                m_nGrowBytes = std::min(m_nGrowBytes * 2, kMaxGrowBytes);
            }
            if (m_Free.empty()) return nullptr;
            block = m_Free.back();
            m_Free.pop_back();
        } else {
            auto fits = std::find_if(m_FreeLong.begin(), m_FreeLong.end(),
                                     [need](const LineBlock* b) { return b->Bytes() >= need; });
            if (fits == m_FreeLong.end()) {
                if (!GrowBy(RoundUp(need, Env::kMapGranule), true)) return nullptr;
                fits = m_FreeLong.end() - 1;
            }
            block = *fits;
            m_FreeLong.erase(fits);
        }
    } catch (...) {
        return nullptr;
    }
    block->Open(shard, m_nNextSequence++);
    ++m_nBlocksOut;
    return block;
}

void PendingStore::ReturnBlock(LineBlock* block) {
    block->Close();
    --m_nBlocksOut;
    // Reserved when the block was made, so this never allocates. A block made for a long line
    // waits for the next long line.
    if (block->Bytes() == kBlockBytes || block->Bytes() == kMaxSharedNeed) {
        m_Free.push_back(block);
    } else {
        m_FreeLong.push_back(block);
    }
}

void PendingStore::BeginWrite(InterruptedWrite::Kind kind, const FileIdentity& file,
                              const std::string& fileName, uint64_t offset, uint64_t length,
                              bool lineEnds, std::string_view other) {
    Header* h = header();
    if (h == nullptr) return;
    h->writing.store(static_cast<uint32_t>(InterruptedWrite::Kind::kNone),
                     std::memory_order_release);
    h->fileVolume = file.volume;
    h->fileIndex = file.index;
    h->offset = offset;
    h->length = length;
    h->lineEnds = lineEnds ? 1 : 0;
    // A name that does not fit is left out: the recovery then looks for the file by identity.
    const size_t nameBytes = fileName.size() <= sizeof h->fileName ? fileName.size() : 0;
    h->fileNameBytes = static_cast<uint32_t>(nameBytes);
    std::memcpy(h->fileName, fileName.data(), nameBytes);
    const size_t otherBytes = std::min(other.size(), sizeof h->other);
    h->otherBytes = static_cast<uint32_t>(otherBytes);
    if (otherBytes > 0) std::memcpy(h->other, other.data(), otherBytes);
    h->writing.store(static_cast<uint32_t>(kind), std::memory_order_release);
}

void PendingStore::EndWrite() {
    if (header() == nullptr) return;
    header()->writing.store(static_cast<uint32_t>(InterruptedWrite::Kind::kNone),
                            std::memory_order_release);
}

bool PendingStore::Interrupted(InterruptedWrite* write) const {
    const Header* h = header();
    if (h == nullptr) return false;
    const uint32_t kind = h->writing.load(std::memory_order_acquire);
    if (kind != static_cast<uint32_t>(InterruptedWrite::Kind::kLines) &&
        kind != static_cast<uint32_t>(InterruptedWrite::Kind::kOther)) {
        return false;
    }
    write->kind = static_cast<InterruptedWrite::Kind>(kind);
    write->file = FileIdentity{h->fileVolume, h->fileIndex};
    write->offset = h->offset;
    write->length = h->length;
    write->lineEnds = h->lineEnds != 0;
    write->fileName.assign(h->fileName, std::min<size_t>(h->fileNameBytes, sizeof h->fileName));
    write->other.assign(h->other, std::min<size_t>(h->otherBytes, sizeof h->other));
    return true;
}

std::vector<LineBlock*> PendingStore::HoldingBlocks() {
    std::vector<LineBlock*> holding;
    if (header() == nullptr || !m_Blocks.empty()) return holding;
    char* const base = reinterpret_cast<char*>(m_pHeader);
    const uint64_t length = m_pFile->Length();
    for (uint64_t at = kHeaderBytes; at + sizeof(BlockHeader) <= length;) {
        const BlockHeader* found = reinterpret_cast<const BlockHeader*>(base + at);
        const uint64_t bytes = found->bytes;
        // A block that is not whole ends the walk: what lies past it cannot be found.
        if (bytes < LineBlock::BytesFor(0) || bytes % 16 != 0 || bytes > length - at) break;
        m_Blocks.push_back(
            std::make_unique<LineBlock>(base + at, static_cast<uint32_t>(bytes), true));
        LineBlock* block = m_Blocks.back().get();
        at += bytes;
        if (found->magic != kBlockHolding) continue;
        ReadBack(block, found);
        holding.push_back(block);
    }
    return holding;
}

std::vector<LineBlock*> PendingStore::HoldingBlocksAtProcessEnd() {
    std::vector<LineBlock*> holding;
    if (header() == nullptr) return holding;
    for (const std::unique_ptr<LineBlock>& block : m_Blocks) {
        const BlockHeader* found = block->Header();
        if (found->magic != kBlockHolding) continue;
        ReadBack(block.get(), found);
        holding.push_back(block.get());
    }
    return holding;
}

void PendingStore::ReadBack(LineBlock* block, const BlockHeader* found) {
    // The committed lines, as far as each ends after the one before and within the room the
    // entries leave.
    const uint64_t bytes = block->Bytes();
    const uint64_t committed = found->committed.load(std::memory_order_acquire);
    uint32_t count = 0;
    uint32_t used = 0;
    while (count < committed) {
        const uint64_t entries = (uint64_t{count} + 1) * sizeof(LineEntry);
        if (entries > bytes - sizeof(BlockHeader)) break;
        const uint64_t room = bytes - sizeof(BlockHeader) - entries;
        const uint32_t end = block->Entry(count)->end;
        if (end < used || end > room) break;
        used = end;
        ++count;
    }
    block->SetRecovered(count, used,
                        std::min(found->donePrefix.load(std::memory_order_acquire), count));
}

Status PendingStore::Remove() {
    if (m_pFile == nullptr) return Status::OK();
    const Status status = m_pFile->Remove();
    m_pFile.reset();
    m_pHeader = nullptr;
    return status;
}

}  // namespace Pellix
