// CLogStorage: the pending stores that processes which ended left for this storage. Their
// lines go into the day's file before any line of this storage's own, exactly once, in draw
// order, in the series each was queued for.
//
// A store is this storage's when its name begins with the storage's last name part and the
// name inside it is one of this storage's names (StoreKey). One that another process holds is
// that process's own; one that holds no store at all (its making was cut short) is removed.
// A store whose lines could not all be written stays held by this storage, which tries again
// before every flush of its own lines, and removes it once they are on disk.
#include <algorithm>
#include <memory>
#include <vector>

#include "storage/CLogStorage.h"
#include "storage/FolderListings.h"
#include "storage/InterruptedWrite.h"
#include "storage/LeftStore.h"
#include "storage/LineBatch.h"

namespace Pellix {

namespace {

bool Done(const LineRef& line) { return line.block->IsDone(line.index); }

}  // namespace

std::vector<LineRef> PendingLinesOf(const std::vector<LineBlock*>& holding) {
    struct Keyed {
        LineRef line;
        uint32_t shard;
        uint64_t sequence;
    };
    std::vector<Keyed> keyed;
    for (LineBlock* block : holding) {
        for (uint32_t i = block->DonePrefix(); i < block->Count(); ++i) {
            if (block->IsDone(i)) continue;
            const LineEntry* entry = block->Entry(i);
            keyed.push_back(Keyed{LineRef{entry->order & kOrderMask, block, i},
                                  block->Header()->shard, block->Header()->sequence});
        }
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.line.order != b.line.order) return DrawnBefore(a.line.order, b.line.order);
        if (a.shard != b.shard) return a.shard < b.shard;
        if (a.sequence != b.sequence) return a.sequence < b.sequence;
        return a.line.index < b.line.index;
    });
    std::vector<LineRef> lines;
    lines.reserve(keyed.size());
    for (const Keyed& k : keyed) lines.push_back(k.line);
    return lines;
}

std::string CLogStorage::StoreKey(Env& env, const std::string& name) {
    return StorageNameKey(name, env.NamesIgnoreCase(), env.PathSeparator());
}

void CLogStorage::TakeOverLeftStores(int keepDays) {
    std::vector<DirEntry> entries;
    // Stores lie in the log folder itself, named after the last part of the storage's name.
    // The listings of a binding a moment ago serve: a store they do not show was left by a
    // process that ended after the binding began, and one they show that is gone meanwhile
    // cannot be opened.
    const bool listed = m_pBindListings != nullptr
                            ? m_pBindListings->EntriesOf(InLogDir(m_Place.Dir().str()),
                                                         m_Place.Prefix().base, &entries)
                            : env().ListDir(InLogDir(m_Place.Dir().str()), &entries).ok();
    if (!listed) return;
    // Older stores first: the lines of processes that ended earlier were queued earlier.
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.creationTime != b.creationTime ? a.creationTime < b.creationTime : a.name < b.name;
    });
    const bool ignoreCase = env().NamesIgnoreCase();
    const std::string key = StoreKey(env(), m_Place.Name().str());
    for (const DirEntry& entry : entries) {
        std::string base;
        uint32_t process = 0;
        if (entry.isDirectory || entry.isLink ||
            !ParsePendingStoreName(entry.name, ignoreCase, &base, &process) ||
            !SameName(base, m_Place.Prefix().base, ignoreCase)) {
            continue;
        }
        const std::string path = m_Place.Dir().str() + env().PathSeparator() + entry.name;
        auto left = std::make_unique<LeftStore>();
        const Status opened = PendingStore::OpenLeft(env(), InLogDir(path), process, &left->store);
        if (opened.code() == StatusCode::kInvalid && left->store != nullptr) {
            (void)left->store->Remove();
            continue;
        }
        if (!opened.ok() || StoreKey(env(), left->store->StorageName()) != key) continue;
        left->lines = PendingLinesOf(left->store->HoldingBlocks());
        SettleInterruptedWrite(env(), InLogDir(m_Place.Prefix().folder), m_Place.Prefix().base,
                               *left->store, left->lines);
        m_LeftStores.push_back(std::move(left));
    }
    if (m_LeftStores.empty()) return;
    // Writing them changes the storage's own files (a roll-over among them): what it reads
    // afterwards, it lists afresh.
    m_pBindListings = nullptr;
    (void)WriteLeftStores(keepDays, nullptr);
}

bool CLogStorage::WriteLeftStores(int keepDays, FolderListings* listings) {
    while (!m_LeftStores.empty()) {
        LeftStore& left = *m_LeftStores.front();
        if (!WriteStoreLines(left.lines, left.store.get(), keepDays, listings)) return false;
        (void)left.store->Remove();
        m_LeftStores.erase(m_LeftStores.begin());
    }
    return true;
}

bool CLogStorage::WriteStoreLines(const std::vector<LineRef>& lines, PendingStore* store,
                                  int keepDays, FolderListings* listings) {
    for (const bool cipherText : {false, true}) {
        std::vector<LineRef> series;
        for (const LineRef& line : lines) {
            const bool cipher = (line.block->Entry(line.index)->order & kLineCipherText) != 0;
            if (cipher == cipherText && !Done(line)) series.push_back(line);
        }
        if (series.empty()) continue;
        WalkedLines walked(LineBatch(std::move(series)), nullptr, store);
        if (!WriteBatch(&walked, keepDays, cipherText, false, listings)) return false;
    }
    return true;
}

int CLogStorage::HighestLeftNumber(int today) const {
    int highest = 0;
    for (const auto& left : m_LeftStores) {
        for (const LineRef& line : left->lines) {
            if (!Done(line) && DayOfOrder(line.order) == today) {
                highest = std::max(highest, line.block->Entry(line.index)->seqNo);
            }
        }
    }
    return highest;
}

}  // namespace Pellix
