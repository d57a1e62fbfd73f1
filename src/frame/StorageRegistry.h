// StorageRegistry: the library's map from storage names to storages.
//
// Names are byte strings compared exactly (letter case counts). A storage, once registered,
// lives until DestroyAll, so its address may be used after the lookup that found it.
//
// Thread behaviour: Find, Register and Snapshot may be called from any thread at once;
// DestroyAll must not overlap a use of any storage it hands out.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/SharedMutex.h"
#include "storage/CLogStorage.h"

namespace Pellix {

class StorageRegistry {
  public:
    using Factory = std::function<std::unique_ptr<CLogStorage>()>;

    StorageRegistry() = default;
    ~StorageRegistry();
    StorageRegistry(const StorageRegistry&) = delete;
    StorageRegistry& operator=(const StorageRegistry&) = delete;

    // The storage registered under `name`, or null.
    CLogStorage* Find(const std::string& name) const;

    // Registers `name` unless it is registered already, creating its storage with `make`
    // without holding the lock. When two threads bind one new name at once, the first storage
    // inserted stays and the other is discarded. Returns 1 when the name is registered
    // afterwards, 0 when `make` threw or gave null.
    int Register(const std::string& name, const Factory& make);

    // Every registered storage, for a pass that works on them without holding the lock.
    std::vector<CLogStorage*> Snapshot() const;
    // Snapshot unless the lock is held exclusively; false then. For the end of a process whose
    // other threads were stopped, one of them possibly inside a registration.
    bool TrySnapshot(std::vector<CLogStorage*>* storages) const;

    // Destroys every storage (each flushes once more) and empties the map.
    void DestroyAll();

    size_t Size() const;

  private:
    mutable SharedMutex m_Mutex;  // guards m_Storages
    std::unordered_map<std::string, std::unique_ptr<CLogStorage>> m_Storages;
};

}  // namespace Pellix
