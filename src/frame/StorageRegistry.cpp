// StorageRegistry: lookups take the lock shared, registration and destruction exclusively.
#include "frame/StorageRegistry.h"

#include <mutex>

namespace Pellix {

StorageRegistry::~StorageRegistry() { DestroyAll(); }

CLogStorage* StorageRegistry::Find(const std::string& name) const {
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    const auto it = m_Storages.find(name);
    return it == m_Storages.end() ? nullptr : it->second.get();
}

int StorageRegistry::Register(const std::string& name, const Factory& make) {
    if (Find(name) != nullptr) return 1;
    std::unique_lock<std::shared_mutex> lock(m_Mutex);
    if (m_Storages.count(name) != 0) return 1;
    try {
        std::unique_ptr<CLogStorage> storage = make();
        if (!storage) return 0;
        m_Storages.emplace(name, std::move(storage));
    } catch (...) {
        return 0;
    }
    return 1;
}

std::vector<CLogStorage*> StorageRegistry::Snapshot() const {
    std::vector<CLogStorage*> storages;
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    storages.reserve(m_Storages.size());
    for (const auto& entry : m_Storages) storages.push_back(entry.second.get());
    return storages;
}

void StorageRegistry::DestroyAll() {
    std::unique_lock<std::shared_mutex> lock(m_Mutex);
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
    std::shared_lock<std::shared_mutex> lock(m_Mutex);
    return m_Storages.size();
}

}  // namespace Pellix
