// FolderListings: each folder listed once per pass, its entries indexed by storage name.
#include "storage/FolderListings.h"

#include <utility>

#include "format/FileNames.h"

namespace Pellix {

std::string FolderListings::Key(std::string base) const {
    if (m_Env.NamesIgnoreCase()) {
        for (char& c : base) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return base;
}

FolderListings::Listing& FolderListings::Get(const FilePath& folder) {
    std::unique_ptr<Listing>& slot = m_Listings[folder.str()];
    if (slot) return *slot;
    slot = std::make_unique<Listing>();
    Listing& listing = *slot;
    listing.listed = m_Env.ListDir(folder, &listing.entries).ok();
    const bool ignoreCase = m_Env.NamesIgnoreCase();
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        const std::string& name = listing.entries[i].name;
        for (size_t length : StorageNameLengthsOf(name, ignoreCase)) {
            listing.byBase[Key(name.substr(0, length))].push_back(i);
        }
        std::string storeBase;
        if (ParsePendingStoreName(name, ignoreCase, &storeBase, nullptr)) {
            listing.byBase[Key(std::move(storeBase))].push_back(i);
        }
    }
    return listing;
}

bool FolderListings::EntriesOf(const FilePath& folder, const std::string& base,
                               std::vector<DirEntry>* entries) {
    entries->clear();
    if (!m_bList) return false;
    MutexLock lock(m_Mutex);
    const Listing& listing = Get(folder);
    if (!listing.listed) return false;
    const auto found = listing.byBase.find(Key(base));
    if (found == listing.byBase.end()) return true;
    entries->reserve(found->second.size());
    for (size_t i : found->second) entries->push_back(listing.entries[i]);
    return true;
}

const std::vector<DirEntry>* FolderListings::All(const FilePath& folder) {
    if (!m_bList) return nullptr;
    MutexLock lock(m_Mutex);
    const Listing& listing = Get(folder);
    return listing.listed ? &listing.entries : nullptr;
}

}  // namespace Pellix
