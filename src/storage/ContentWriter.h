// ContentWriter: a storage's content records and their files.
//
// A content record is queued with the index of its record line and written into a content
// file of that index, in the day's content folder of the storage, on the caller's thread;
// records that could not be written are tried again by every later content write and flush.
// Pending records are bounded by their own bytes: beyond the bound the oldest are dropped,
// and counted for the storage's report of lost content records. Content folders before the
// retention window are removed once a day, and again whenever the window shrinks.
//
// Thread behaviour: every method may be called from any thread at once. The content lock is
// held for a whole content write, so that no line writer of the storage waits for a content
// file's disk work; it is taken with no other lock of the storage held. The lock of the lost
// records' count is a leaf.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include <pellix/CString.h>

#include "platform/Env.h"
#include "platform/Mutex.h"
#include "storage/DroppedLines.h"
#include "storage/StoragePlace.h"

namespace Pellix {

class ContentWriter {
  public:
    // The content records of the storage at `place`; `retainDays` is the storage's retention
    // window, read by every content write, and `day` is set to the day of each content write.
    // Pending records are bounded by `maxBytes`.
    ContentWriter(const StoragePlace& place, const std::atomic<int>& retainDays,
                  std::atomic<int>& day, size_t maxBytes);
    ContentWriter(const ContentWriter&) = delete;
    ContentWriter& operator=(const ContentWriter&) = delete;

    // Queues one content record for `index` and, with writeNow, writes the pending content
    // records, each into the content file of its own index. Beyond the bound the oldest
    // pending records are dropped and counted as lost.
    void Append(int index, const CString& record, bool writeNow);
    // Writes the pending content records, each into the content file of its own index.
    void Write();
    // Writes them when there are any, passing over the content lock otherwise.
    void WriteIfPending() {
        if (m_bPending.load()) Write();
    }
    // For a process whose other threads were stopped: writes the pending records unless a
    // lock is held (then never released); true when none is left pending.
    bool TryWriteAll();

    // Counts a content record that could not be kept among the lost content records.
    void CountLost(int index);
    // The lost content records not yet reported, which the caller now reports; ReturnLost
    // gives back a count whose report could not be written, for a later report.
    DroppedLines TakeLost();
    void ReturnLost(const DroppedLines& lost);
    // No thread holds the lost records' lock (for a process whose other threads were stopped).
    bool LostIsFree();

    // Removes the storage's content folders of `keepDays` (at least 1) days before `today`
    // and of every earlier day, once per day and again whenever the window shrinks. `listing`
    // holds entries of the storage's folder, at least all of the storage's own, or is null to
    // list the folder here (ContentExpiry.cpp).
    void ExpireFolders(int keepDays, int today, const std::vector<DirEntry>* listing);

    // Test hooks: the records pending; replaces the bound.
    size_t TEST_Pending() const;
    void TEST_SetMaxBytes(size_t bytes) { m_nMaxBytes.store(bytes); }

  private:
    // One pending content record and the index of the record line it belongs to; it is
    // written into the content file of that index.
    struct PendingContent {
        int index = 0;
        std::string record;
    };

    Env& env() const { return m_Place.env(); }
    // Writes the pending content records, if any.
    void WriteLocked() PELLIX_REQUIRES(m_Mutex);
    // The content file for `index`, creating today's content folder after the expiry of the
    // old ones; false when the local time cannot be had.
    bool GetPath(int index, std::string* path);
    // Deletes the files of `folder`, then the folder; results are ignored.
    void RemoveFolder(const std::string& folder);
    // Writes the records into a temporary file beside `path`, syncs and closes it, then puts
    // it in place under `path` (replacing an older file of that name), so `path` never holds
    // half a payload. The file operation of a content write; it changes no member.
    Status WriteFile(const std::string& path, const std::string& records);

    const StoragePlace& m_Place;
    const std::atomic<int>& m_nRetainDays;
    std::atomic<int>& m_nDay;
    std::atomic<size_t> m_nMaxBytes;

    // Held for a whole content write.
    mutable Mutex m_Mutex;
    std::list<PendingContent> m_Contents PELLIX_GUARDED_BY(m_Mutex);
    size_t m_nBytes PELLIX_GUARDED_BY(m_Mutex) = 0;  // m_Contents' record bytes
    // Set while m_Contents holds records, so a flush passes over the content lock otherwise.
    std::atomic<bool> m_bPending{false};
    mutable Mutex m_LostMutex;
    // Content records dropped (by their index), not yet reported.
    DroppedLines m_Lost PELLIX_GUARDED_BY(m_LostMutex);
    // The day (high 32 bits) and window (low 32 bits) of the last expiry of content folders;
    // 0 before the first of this storage's run.
    std::atomic<uint64_t> m_nExpiry{0};
};

}  // namespace Pellix
