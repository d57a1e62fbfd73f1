// StorageRegistry: lock-free lookups in a table that registration grows by doubling.
#include "frame/StorageRegistry.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "platform/ThreadLocal.h"

namespace Pellix {

// The entry the calling thread found last and the stamp of the table it found it in; stamp 0
// (no table's): nothing. Trivially destructible, so nothing of the library runs when the
// thread ends.
struct StorageRegistry::LastFound {
    uint64_t stamp = 0;
    const Entry* entry = nullptr;
};

namespace {

constexpr size_t kFirstCapacity = 16;

// While calls that may hold a storage are still in progress, DestroyAll flushes the storages
// after waiting this long for them, and then after twice as long each time up to the longest
// pause: writers waiting for room get it at once, and a call held up elsewhere (a content
// write on a slow disk) does not keep the storages flushing back to back.
constexpr std::chrono::milliseconds kFirstFlushPause(1);
constexpr std::chrono::milliseconds kLongestFlushPause(32);

uint64_t NextTableStamp() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace

PELLIX_THREAD_OBJECT StorageRegistry::LastFound& StorageRegistry::CallingThreadLastFound() {
    thread_local LastFound lastFound;
    return lastFound;
}

StorageRegistry::Table::Table(size_t capacity)
    : mask(capacity - 1), slots(new std::atomic<const Entry*>[capacity]), stamp(NextTableStamp()) {
    for (size_t i = 0; i < capacity; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
}

StorageRegistry::StorageRegistry() : m_pState(std::make_unique<State>()) {}

StorageRegistry::~StorageRegistry() { DestroyAll(); }

size_t StorageRegistry::HashOf(const std::string& name) {
    // FNV-1a: storage names are short, and every record hashes its storage's name.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    // The table's slot comes from the low bits: fold the high ones in.
    return static_cast<size_t>(hash ^ (hash >> 32));
}

const StorageRegistry::Entry* StorageRegistry::Probe(const Table& table, const std::string& name,
                                                     size_t hash) {
    for (size_t i = hash & table.mask;; i = (i + 1) & table.mask) {
        const Entry* const entry = table.slots[i].load(std::memory_order_acquire);
        if (entry == nullptr) return nullptr;
        if (entry->hash == hash && entry->name == name) return entry;
    }
}

void StorageRegistry::Place(Table& table, const Entry* entry) {
    size_t i = entry->hash & table.mask;
    while (table.slots[i].load(std::memory_order_relaxed) != nullptr) i = (i + 1) & table.mask;
    table.slots[i].store(entry, std::memory_order_release);
}

CLogStorage* StorageRegistry::Find(const std::string& name) const {
    // Sequentially consistent, as the Scope's entry and DestroyAll's unpublishing are.
    const Table* const table = m_pTable.load(std::memory_order_seq_cst);
    if (table == nullptr) return nullptr;
    LastFound& last = CallingThreadLastFound();
    if (last.stamp == table->stamp && last.entry->name == name) return last.entry->storage;
    const Entry* const entry = Probe(*table, name, HashOf(name));
    if (entry == nullptr) return nullptr;
    last.stamp = table->stamp;
    last.entry = entry;
    return entry->storage;
}

void StorageRegistry::Publish(State& state, const std::string& name, CLogStorage* storage,
                              std::unique_ptr<CLogStorage> owned) {
    auto entry = std::make_unique<Entry>();
    entry->name = name;
    entry->hash = HashOf(name);
    entry->storage = storage;
    const Table* const current = m_pTable.load(std::memory_order_relaxed);
    const size_t capacity = current == nullptr ? 0 : current->mask + 1;
    std::unique_ptr<Table> grown;
    if ((state.entries.size() + 1) * 2 > capacity) {
        grown = std::make_unique<Table>(capacity == 0 ? kFirstCapacity : capacity * 2);
        for (const auto& existing : state.entries) Place(*grown, existing.get());
        state.tables.reserve(state.tables.size() + 1);
    }
    state.entries.reserve(state.entries.size() + 1);

    // Nothing below throws.
    entry->owned = std::move(owned);
    const Entry* const published = entry.get();
    state.entries.push_back(std::move(entry));
    if (grown) {
        Place(*grown, published);
        m_pTable.store(grown.get(), std::memory_order_seq_cst);
        state.tables.push_back(std::move(grown));
    } else {
        Place(*state.tables.back(), published);
    }
}

int StorageRegistry::Register(const std::string& name, const std::string& key,
                              const Factory& make) {
    for (;;) {
        {
            const InFlightCalls::Scope inCall(m_Calls);
            if (Find(name) != nullptr) return 1;
        }
        State& state = *m_pState;
        try {
            // Another spelling of a registered storage's name needs no storage of its own.
            std::unique_lock<SharedMutex> lock(state.mutex);
            const auto existing = state.byKey.find(key);
            if (existing != state.byKey.end()) {
                if (Find(name) == nullptr) Publish(state, name, existing->second, nullptr);
                return 1;
            }
        } catch (...) {
            return 0;
        }
        // The storage reads its numbering back from the files while it is made: under a shared
        // hold, so that it never reads them while DestroyAll's last flushes write them (on
        // Windows such a reader would even keep a last flush out of the file), while other
        // registrations make theirs at the same time.
        uint64_t destroyed = 0;
        std::unique_ptr<CLogStorage> storage;
        try {
            std::shared_lock<SharedMutex> making(state.mutex);
            destroyed = m_nDestroyed.load();
            storage = make();
        } catch (...) {
            return 0;
        }
        if (!storage) return 0;
        std::unique_lock<SharedMutex> lock(state.mutex);
        // A DestroyAll ran since: the storage read the files before its storages' last
        // flushes, and would hand out their numbers again.
        if (m_nDestroyed.load() != destroyed) {
            lock.unlock();
            storage.reset();
            continue;
        }
        try {
            // Another thread registered the name (or key) meanwhile: its storage stays.
            if (Find(name) != nullptr) return 1;
            const auto existing = state.byKey.find(key);
            if (existing != state.byKey.end()) {
                Publish(state, name, existing->second, nullptr);
                return 1;
            }
            CLogStorage* const created = storage.get();
            state.byKey.emplace(key, created);
            try {
                Publish(state, name, created, std::move(storage));
            } catch (...) {
                state.byKey.erase(key);
                throw;
            }
            return 1;
        } catch (...) {
            // Out of memory: the name stays unregistered; the storage has queued nothing.
        }
        lock.unlock();
        storage.reset();
        return 0;
    }
}

std::vector<CLogStorage*> StorageRegistry::Snapshot() const {
    std::vector<CLogStorage*> storages;
    const State& state = *m_pState;
    std::shared_lock<SharedMutex> lock(state.mutex);
    storages.reserve(state.entries.size());
    for (const auto& entry : state.entries) {
        if (entry->owned) storages.push_back(entry->storage);
    }
    return storages;
}

bool StorageRegistry::TrySnapshot(std::vector<CLogStorage*>* storages) const {
    const State& state = *m_pState;
    std::shared_lock<SharedMutex> lock(state.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    storages->clear();
    for (const auto& entry : state.entries) {
        if (entry->owned) storages->push_back(entry->storage);
    }
    return true;
}

void StorageRegistry::DestroyAll(const Flushes& flushes) {
    State& state = *m_pState;
    std::unique_lock<SharedMutex> lock(state.mutex);
    m_pTable.store(nullptr, std::memory_order_seq_cst);
    // No call begins on a storage from here on: the bound drops none of their lines any more.
    for (auto& entry : state.entries) {
        if (entry->owned) entry->owned->Closing();
    }
    // A record written meanwhile either found its storage before this point, and is in the
    // storage's last flush, or finds none and is dropped whole.
    bool callsEnded = false;
    if (flushes) {
        try {
            std::vector<CLogStorage*> storages;
            storages.reserve(state.entries.size());
            for (auto& entry : state.entries) {
                if (entry->owned) storages.push_back(entry->owned.get());
            }
            // Most calls end within the first pause, and the storages are flushed once.
            auto pause = kFirstFlushPause;
            while (!m_Calls.WaitForCallsInProgress(std::chrono::steady_clock::now() + pause)) {
                flushes(storages, false);
                pause = std::min(pause * 2, kLongestFlushPause);
            }
            callsEnded = true;
            flushes(storages, true);
        } catch (...) {
            // The destructors flush what is left, once no call can reach the storages.
        }
    }
    // Where the flushes could not run (memory ran out), a writer past the bound waits for one
    // only until it has seen no write for its stall time, and drops.
    if (!callsEnded) m_Calls.WaitForCallsInProgress();
    for (auto& entry : state.entries) {
        try {
            entry->owned.reset();
        } catch (...) {
            // A storage whose final flush throws is gone all the same.
        }
    }
    state.entries.clear();
    state.tables.clear();
    state.byKey.clear();
    m_nDestroyed.fetch_add(1);
}

size_t StorageRegistry::Size() const {
    const State& state = *m_pState;
    std::shared_lock<SharedMutex> lock(state.mutex);
    return state.byKey.size();
}

void StorageRegistry::LockForFork() {
    // Made here, in the parent, so the child has its fresh state without allocating.
    try {
        if (!m_pForkState) m_pForkState = std::make_unique<State>();
        m_Abandoned.reserve(m_Abandoned.size() + 1);
    } catch (...) {
        // Out of memory: the child keeps the map (see AbandonAfterForkInChild).
    }
    m_Calls.LockForFork();
}

void StorageRegistry::UnlockAfterForkInParent() { m_Calls.UnlockAfterFork(); }

void StorageRegistry::AbandonAfterForkInChild() {
    m_Calls.ForgetOtherThreadsAfterFork();
    m_Calls.UnlockAfterFork();
    // The published table is whole whatever the parent's threads were doing.
    if (const Table* const table = m_pTable.load()) {
        for (size_t i = 0; i <= table->mask; ++i) {
            const Entry* const entry = table->slots[i].load();
            if (entry != nullptr && entry->owned) entry->storage->AbandonAfterFork();
        }
    }
    m_pTable.store(nullptr);
    if (!m_pForkState) return;  // out of memory before the fork: the child keeps the map
    // The parent's threads may have held the lock or been inside a registration: nothing of
    // that state is read, nor destroyed, here.
    State* const parents = m_pState.release();
    m_pState = std::move(m_pForkState);
    try {
        m_Abandoned.push_back(parents);
    } catch (...) {
        // Reserved before the fork; should that have failed, it is left unreachable, and
        // never freed all the same.
    }
}

}  // namespace Pellix
