// StorageRegistry: the library's map from storage names to storages.
//
// Names are byte strings compared exactly. Names registered under one key (names of the same
// files, StorageNameKey) are names of one storage: the first one registered creates it, the
// others are looked up like it. A storage, once registered, lives until DestroyAll; a thread
// may use it after the lookup that found it for as long as it stays inside the
// InFlightCalls::Scope it looked it up in (Calls()).
//
// Lookups take no lock: they probe an open-addressing table of entries published through an
// atomic pointer. Registration (under the lock) fills an empty slot of that table, or
// publishes a table twice the size; tables replaced so are kept until DestroyAll, because a
// lookup may still be probing one. Their sizes double, so together they hold fewer slots than
// the current one. DestroyAll unpublishes the table, waits for the calls that may have found
// something in it, and only then destroys the storages and frees the tables.
//
// Each thread keeps the entry it found last, with the stamp of the table it found it in. While
// that table is the one published, no DestroyAll has run since and the entry is still there,
// so a lookup of the same name compares the name instead of hashing it.
//
// Thread behaviour: every method may be called from any thread at once, DestroyAll too. A
// Find outside a Scope is safe only while no DestroyAll runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/InFlightCalls.h"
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

    // The calls whose lookups DestroyAll waits for: a thread finds storages inside an
    // InFlightCalls::Scope of these, and may use them until the Scope ends.
    const InFlightCalls& Calls() const { return m_Calls; }

    // The storage registered under `name`, or null. Takes no lock.
    CLogStorage* Find(const std::string& name) const;

    // Registers `name` unless it is registered already: as another name of the storage of
    // `key` when there is one, else with a storage created by `make` under a shared hold of
    // the lock (registrations make theirs at once; DestroyAll waits for them, and they for
    // it). When two threads bind one new name (or key) at once, the first storage inserted
    // stays and the other is discarded; so is one made before a DestroyAll that ran before it
    // was inserted: it is made again. Returns 1 when the name is registered afterwards, 0 when
    // `make` threw or gave null.
    int Register(const std::string& name, const std::string& key, const Factory& make);

    // Every registered storage, for a pass that works on them without holding the lock.
    std::vector<CLogStorage*> Snapshot() const;
    // Snapshot unless the lock is held exclusively; false then. For the end of a process whose
    // other threads were stopped, one of them possibly inside a registration.
    bool TrySnapshot(std::vector<CLogStorage*>* storages) const;

    // Empties the map (from then on the bound of no storage drops a line: CLogStorage::Closing),
    // waits until no call can still hold one of its storages, and destroys them (each flushes
    // once more). With `flushes`, every storage is flushed through it while
    // the calls in progress end, `last` false, every few milliseconds for as long as one is
    // still inside (a writer past the bound among them waits for a flush to make room); then
    // once more with `last` true, when none can add a line any more. The storages' flushes can
    // so share a folder's listing and run side by side, and their destructors find nothing
    // left. Registrations wait meanwhile.
    using Flushes = std::function<void(const std::vector<CLogStorage*>& storages, bool last)>;
    void DestroyAll(const Flushes& flushes = {});

    size_t Size() const;
    // DestroyAll runs so far: a storage made under one count reads the files as no DestroyAll
    // since has changed them.
    uint64_t Destroyed() const { return m_nDestroyed.load(); }

    // Around a fork: the lookups' slots are held whole across it, and the child starts with an
    // empty map, leaving the parent's storages (whose locks the parent's threads may hold)
    // untouched and never destroyed.
    void LockForFork();
    void UnlockAfterForkInParent();
    void AbandonAfterForkInChild();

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
        // Unique among the tables of every registry of the process, also one made later at the
        // same address: a thread's last lookup names its table by it.
        const uint64_t stamp;
    };
    // A thread's last lookup (defined where it is kept).
    struct LastFound;
    static LastFound& CallingThreadLastFound();

    static size_t HashOf(const std::string& name);
    // The entry of `name` in `table`, or null.
    static const Entry* Probe(const Table& table, const std::string& name, size_t hash);
    // Puts `entry` into the first empty slot of its probe sequence.
    static void Place(Table& table, const Entry* entry);
    // What registration changes, behind one pointer so that a child of a fork can leave the
    // parent's behind whole.
    struct State {
        mutable SharedMutex mutex;                    // guards the rest and writes of m_pTable
        std::vector<std::unique_ptr<Entry>> entries;  // owns the entries, in registration order
        std::vector<std::unique_ptr<Table>> tables;   // every table since DestroyAll, current last
        std::unordered_map<std::string, CLogStorage*> byKey;  // the storage of each key
    };
    // Publishes an entry for `name` in `state`; REQUIRES: its lock held exclusively, `name`
    // not registered.
    void Publish(State& state, const std::string& name, CLogStorage* storage,
                 std::unique_ptr<CLogStorage> owned);

    // Read by every lookup; written under the lock. A cache line of its own, so registrations'
    // writes to the lock do not slow the lookups down.
    alignas(64) std::atomic<const Table*> m_pTable{nullptr};

    alignas(64) std::unique_ptr<State> m_pState;
    // DestroyAll runs so far; a registration made across one starts again.
    std::atomic<uint64_t> m_nDestroyed{0};
    InFlightCalls m_Calls;
    // A fresh state made before a fork, for the child.
    std::unique_ptr<State> m_pForkState;
    // The states left behind by AbandonAfterForkInChild; never freed, as their locks may be
    // held.
    std::vector<State*> m_Abandoned;
};

}  // namespace Pellix
