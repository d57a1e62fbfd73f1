// StorageRegistry: the library's map from storage names to storages.
//
// Names are byte strings compared exactly. Names registered under one key (names of the same
// files, StorageNameKey) are names of one storage: the first one registered creates it, the
// others are looked up like it. A storage, once registered, lives until DestroyAll, so its
// address may be used after the lookup that found it.
//
// Lookups take no lock: they probe an open-addressing table of entries published through an
// atomic pointer. Registration (under m_Mutex) fills an empty slot of that table, or publishes
// a table twice the size; tables replaced so are kept until DestroyAll, because a lookup may
// still be probing one. Their sizes double, so together they hold fewer slots than the current
// one.
//
// Thread behaviour: Find, Register and Snapshot may be called from any thread at once;
// DestroyAll must not overlap a use of any storage it hands out, nor a Find.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/SharedMutex.h"
#include "storage/CLogStorage.h"

namespace Pellix {

class StorageRegistry {
  public:
    using Factory = std::function<std::unique_ptr<CLogStorage>()>;

    StorageRegistry();
    ~StorageRegistry();
    StorageRegistry(const StorageRegistry&) = delete;
    StorageRegistry& operator=(const StorageRegistry&) = delete;

    // The storage registered under `name`, or null. Takes no lock.
    CLogStorage* Find(const std::string& name) const;

    // Registers `name` unless it is registered already: as another name of the storage of
    // `key` when there is one, else with a storage created by `make` without holding the lock.
    // When two threads bind one new name (or key) at once, the first storage inserted stays
    // and the other is discarded. Returns 1 when the name is registered afterwards, 0 when
    // `make` threw or gave null.
    int Register(const std::string& name, const std::string& key, const Factory& make);

    // Every registered storage, for a pass that works on them without holding the lock.
    std::vector<CLogStorage*> Snapshot() const;
    // Snapshot unless the lock is held exclusively; false then. For the end of a process whose
    // other threads were stopped, one of them possibly inside a registration.
    bool TrySnapshot(std::vector<CLogStorage*>* storages) const;

    // Destroys every storage (each flushes once more) and empties the map.
    void DestroyAll();

    size_t Size() const;

  private:
    // One registered name; immutable once published.
    struct Entry {
        std::string name;
        size_t hash = 0;
        CLogStorage* storage = nullptr;
        std::unique_ptr<CLogStorage> owned;  // null for another name of an earlier entry's storage
    };
    // Slots of entries; an empty slot is null. Capacity is a power of two, at most half full.
    struct Table {
        explicit Table(size_t capacity);
        size_t mask;
        std::unique_ptr<std::atomic<const Entry*>[]> slots;
    };

    static size_t HashOf(const std::string& name);
    // The entry of `name` in `table`, or null.
    static const Entry* Probe(const Table& table, const std::string& name, size_t hash);
    // Puts `entry` into the first empty slot of its probe sequence.
    static void Place(Table& table, const Entry* entry);
    // Publishes an entry for `name`; REQUIRES: m_Mutex held exclusively, `name` not registered.
    void Publish(const std::string& name, CLogStorage* storage, std::unique_ptr<CLogStorage> owned);

    // Read by every lookup; written under m_Mutex. A cache line of its own, so registrations'
    // writes to the lock do not slow the lookups down.
    alignas(64) std::atomic<const Table*> m_pTable{nullptr};

    alignas(64) mutable SharedMutex m_Mutex;  // guards m_Entries, m_Tables, writes of m_pTable
    std::vector<std::unique_ptr<Entry>> m_Entries;  // owns the entries, in registration order
    std::vector<std::unique_ptr<Table>> m_Tables;   // every table since DestroyAll, current last
    std::unordered_map<std::string, CLogStorage*> m_ByKey;  // the storage of each key
};

}  // namespace Pellix
