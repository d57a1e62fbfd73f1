// StorageRegistry: lock-free lookups in a table that registration grows by doubling.
#include "frame/StorageRegistry.h"

#include <mutex>
#include <shared_mutex>
#include <string_view>

namespace Pellix {

namespace {

constexpr size_t kFirstCapacity = 16;

}  // namespace

StorageRegistry::Table::Table(size_t capacity)
    : mask(capacity - 1), slots(new std::atomic<const Entry*>[capacity]) {
    for (size_t i = 0; i < capacity; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
}

StorageRegistry::StorageRegistry() = default;

StorageRegistry::~StorageRegistry() { DestroyAll(); }

size_t StorageRegistry::HashOf(const std::string& name) {
    return std::hash<std::string_view>()(std::string_view(name));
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
    const Table* const table = m_pTable.load(std::memory_order_acquire);
    if (table == nullptr) return nullptr;
    const Entry* const entry = Probe(*table, name, HashOf(name));
    return entry == nullptr ? nullptr : entry->storage;
}

void StorageRegistry::Publish(const std::string& name, CLogStorage* storage,
                              std::unique_ptr<CLogStorage> owned) {
    auto entry = std::make_unique<Entry>();
    entry->name = name;
    entry->hash = HashOf(name);
    entry->storage = storage;
    const Table* const current = m_pTable.load(std::memory_order_relaxed);
    const size_t capacity = current == nullptr ? 0 : current->mask + 1;
    std::unique_ptr<Table> grown;
    if ((m_Entries.size() + 1) * 2 > capacity) {
        grown = std::make_unique<Table>(capacity == 0 ? kFirstCapacity : capacity * 2);
        for (const auto& existing : m_Entries) Place(*grown, existing.get());
        m_Tables.reserve(m_Tables.size() + 1);
    }
    m_Entries.reserve(m_Entries.size() + 1);

    // Nothing below throws.
    entry->owned = std::move(owned);
    const Entry* const published = entry.get();
    m_Entries.push_back(std::move(entry));
    if (grown) {
        Place(*grown, published);
        m_pTable.store(grown.get(), std::memory_order_release);
        m_Tables.push_back(std::move(grown));
    } else {
        Place(*m_Tables.back(), published);
    }
}

int StorageRegistry::Register(const std::string& name, const std::string& key,
                              const Factory& make) {
    if (Find(name) != nullptr) return 1;
    try {
        // Another spelling of a registered storage's name needs no storage of its own.
        std::unique_lock<SharedMutex> lock(m_Mutex);
        const auto existing = m_ByKey.find(key);
        if (existing != m_ByKey.end()) {
            if (Find(name) == nullptr) Publish(name, existing->second, nullptr);
            return 1;
        }
    } catch (...) {
        return 0;
    }
    // The storage reads its numbering back from disk while it is created; doing that outside
    // the lock keeps every other registration off the disk.
    std::unique_ptr<CLogStorage> storage;
    try {
        storage = make();
    } catch (...) {
        return 0;
    }
    if (!storage) return 0;
    {
        std::unique_lock<SharedMutex> lock(m_Mutex);
        try {
            // Another thread registered the name meanwhile: its storage stays.
            if (Find(name) != nullptr) return 1;
            const auto existing = m_ByKey.find(key);
            if (existing != m_ByKey.end()) {
                Publish(name, existing->second, nullptr);
                return 1;
            }
            CLogStorage* const created = storage.get();
            m_ByKey.emplace(key, created);
            try {
                Publish(name, created, std::move(storage));
            } catch (...) {
                m_ByKey.erase(key);
                throw;
            }
            return 1;
        } catch (...) {
            // Out of memory: the name stays unregistered; the storage has queued nothing.
        }
    }
    storage.reset();
    return 0;
}

std::vector<CLogStorage*> StorageRegistry::Snapshot() const {
    std::vector<CLogStorage*> storages;
    std::shared_lock<SharedMutex> lock(m_Mutex);
    storages.reserve(m_Entries.size());
    for (const auto& entry : m_Entries) {
        if (entry->owned) storages.push_back(entry->storage);
    }
    return storages;
}

bool StorageRegistry::TrySnapshot(std::vector<CLogStorage*>* storages) const {
    std::shared_lock<SharedMutex> lock(m_Mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    storages->clear();
    for (const auto& entry : m_Entries) {
        if (entry->owned) storages->push_back(entry->storage);
    }
    return true;
}

void StorageRegistry::DestroyAll() {
    std::unique_lock<SharedMutex> lock(m_Mutex);
    m_pTable.store(nullptr, std::memory_order_release);
    for (auto& entry : m_Entries) {
        try {
            entry->owned.reset();
        } catch (...) {
            // A storage whose final flush throws is gone all the same.
        }
    }
    m_Entries.clear();
    m_Tables.clear();
    m_ByKey.clear();
}

size_t StorageRegistry::Size() const {
    std::shared_lock<SharedMutex> lock(m_Mutex);
    return m_ByKey.size();
}

}  // namespace Pellix
