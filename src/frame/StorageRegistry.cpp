// StorageRegistry: lookups take the lock shared, registration and destruction exclusively.
#include "frame/StorageRegistry.h"

#include <mutex>

namespace Pellix {

StorageRegistry::~StorageRegistry() { DestroyAll(); }

CLogStorage* StorageRegistry::Find(const std::string& name) const {
    std::shared_lock<SharedMutex> lock(m_Mutex);
    const auto it = m_Storages.find(name);
    return it == m_Storages.end() ? nullptr : it->second.get();
}

int StorageRegistry::Register(const std::string& name, const Factory& make) {
    if (Find(name) != nullptr) return 1;
    // The storage reads its numbering back from disk while it is created; doing that outside
    // the lock keeps every other writer's lookup off the disk.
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
            if (m_Storages.try_emplace(name, std::move(storage)).second) return 1;
        } catch (...) {
            return 0;
        }
    }
    // Another thread registered the name meanwhile; its storage stays, this one (which has
    // queued nothing) is discarded outside the lock.
    return 1;
}

std::vector<CLogStorage*> StorageRegistry::Snapshot() const {
    std::vector<CLogStorage*> storages;
    std::shared_lock<SharedMutex> lock(m_Mutex);
    storages.reserve(m_Storages.size());
    for (const auto& entry : m_Storages) storages.push_back(entry.second.get());
    return storages;
}

bool StorageRegistry::TrySnapshot(std::vector<CLogStorage*>* storages) const {
    std::shared_lock<SharedMutex> lock(m_Mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    storages->clear();
    for (const auto& entry : m_Storages) storages->push_back(entry.second.get());
    return true;
}

void StorageRegistry::DestroyAll() {
    std::unique_lock<SharedMutex> lock(m_Mutex);
    for (auto& entry : m_Storages) {
        try {
            entry.second.reset();
        } catch (...) {
            // A storage whose final flush throws is gone all the same.
        }
    }
    m_Storages.clear();
}

size_t StorageRegistry::Size() const {
    std::shared_lock<SharedMutex> lock(m_Mutex);
    return m_Storages.size();
}

}  // namespace Pellix
