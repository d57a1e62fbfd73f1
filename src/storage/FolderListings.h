// FolderListings: the folder listings of one maintenance pass, shared by its storages.
//
// Every flush with lines looks at its storage's own entries of the storage's folder (line
// files for the cleanup, content folders for their expiry). A pass that listed the folder for
// each storage would cost storages x entries; here each folder is listed once per pass, when
// a storage first asks, and its entries are indexed by the storage names they can be names of,
// so that each storage reads only its own: a pass costs storages + entries.
//
// A listing shows the folder as it was when the pass first asked. That is what every storage
// needs: a storage's own files change only by its own flush, which comes after the listing.
//
// Thread behaviour: the storages of a pass flush on several threads at once, sharing the
// listings; a folder is listed by the first thread that asks, the others wait for it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Env.h"
#include "platform/Mutex.h"

namespace Pellix {

class FolderListings {
  public:
    // With `list` false the listings list nothing: EntriesOf fails and All is null, so the
    // flushes that share them leave their cleanup to a later pass.
    explicit FolderListings(Env& env, bool list = true) : m_Env(env), m_bList(list) {}
    Env& env() const { return m_Env; }
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // The entries of `folder` that may be names of the storage whose names begin with `base`
    // there: its line files, content folders and pending stores, and a few of other storages
    // that the grammar of its names then tells apart. False when the folder cannot be listed.
    bool EntriesOf(const FilePath& folder, const std::string& base, std::vector<DirEntry>* entries)
        PELLIX_EXCLUDES(m_Mutex);
    // Every entry of `folder`; null when it cannot be listed. Lives as long as the listings.
    const std::vector<DirEntry>* All(const FilePath& folder) PELLIX_EXCLUDES(m_Mutex);

  private:
    struct Listing {
        bool listed = false;
        std::vector<DirEntry> entries;
        // For each name an entry can be a storage's name of, the indexes of those entries.
        std::unordered_map<std::string, std::vector<size_t>> byBase;
    };

    // The listing of `folder`, made on first use; never changed afterwards.
    Listing& Get(const FilePath& folder) PELLIX_REQUIRES(m_Mutex);
    // The key of a storage name: folded to lower case where names ignore case.
    std::string Key(std::string base) const;

    Env& m_Env;
    const bool m_bList;
    Mutex m_Mutex;
    // By folder path.
    std::unordered_map<std::string, std::unique_ptr<Listing>> m_Listings PELLIX_GUARDED_BY(m_Mutex);
};

}  // namespace Pellix
