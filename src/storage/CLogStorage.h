// CLogStorage: one named series of log files in the log directory.
//
// Writers draw sequence numbers (NextSeqNo) and queue finished lines (Append) in memory; the
// flush, run by the maintenance pass and once more by the destructor, moves every queued line
// into the day's current file, rolls the file over at the size limit and deletes files older
// than the retention window. Content records are written at once by WriteContent into a
// content file of their own; those that could not be written are tried again by every flush.
//
// Pending lines are bounded: while a lasting fault keeps them from the disk, a storage holds at
// most kMaxPendingBytes of line bytes after every flush, and writers pass it by at most a
// sixteenth before the oldest lines are dropped down to it; the next flush that opens the file
// writes first one record line of its own saying how many lines were lost and the range of
// their numbers (GapRecord.cpp). Pending content records are bounded the same way, by their
// own bytes: beyond kMaxPendingBytes the oldest are dropped, and a record line of the same
// kind reports them.
//
// Lines are queued in shards, each with a lock of its own: a writer thread keeps to one shard
// while no other thread holds it, so writers of one storage seldom wait for each other. The
// flush takes every shard and writes their lines in draw order: the order in which their
// records drew their numbers.
//
// Thread behaviour: NextSeqNo, Append and AppendContent may be called from any number of
// threads at once. Flushes of one storage are serialised by m_FlushMutex, content writes by
// m_ContentMutex, which line writers never take. Lock order: m_FlushMutex, then m_QueueMutex,
// then the shards' locks in index order (taken together); a writer holds one shard's lock and
// nothing else. m_ContentMutex is taken before any other lock, and only m_QueueMutex is taken
// under it. Destruction must not overlap any other call.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pellix/CString.h>

#include "format/FileNames.h"
#include "platform/Env.h"
#include "storage/FlushProgress.h"
#include "storage/LineQueue.h"

namespace Pellix {

class CMessageCipher;
class FolderListings;
class LineBatch;
class LineFileWriter;

// What a storage reads from the library while it runs. The pointed-to objects outlive every
// storage.
struct StorageContext {
    Env* env = nullptr;
    // The library's encryption switch, read whenever a name is built and for every line
    // written.
    const std::atomic<bool>* encrypt = nullptr;
    // Decrypts the lines of an encrypted series for the sequence-number recovery; null while
    // the engine has no provider context (recovery of an encrypted series then gives 0).
    const CMessageCipher* cipher = nullptr;
    // The library's numbering switch: the storage's own record lines are numbered when it or
    // encryption is on. Null counts as off.
    const std::atomic<bool>* serial = nullptr;
    // Called on the writer's thread, holding none of the storage's locks, when an Append
    // brings the pending lines to kWakeFlushBytes or more from below, so that the owner can
    // flush before the period ends. Empty: nobody is told.
    std::function<void()> wakeFlush;
};

// Pending line bytes at which a storage asks for an early flush (8 MiB).
constexpr size_t kWakeFlushBytes = size_t{8} << 20;

// The most line bytes a storage holds back (64 MiB); the oldest lines beyond it are dropped.
constexpr size_t kMaxPendingBytes = size_t{64} << 20;

class CLogStorage {
  public:
    // Reads the day's last sequence number back from the files of the day. Throws
    // std::invalid_argument, creating nothing, for an empty `dir` and for a name with a ".."
    // component (either separator on Windows), which would place files outside `dir`; a
    // name with other separators places its files in a subfolder of `dir`, which must exist.
    CLogStorage(const StorageContext& context, const char* dir, const char* name, int keepDays,
                uint64_t maxFileSizeMB);
    // FlushWithOwnWindow.
    ~CLogStorage();
    CLogStorage(const CLogStorage&) = delete;
    CLogStorage& operator=(const CLogStorage&) = delete;

    // Day number YYYYMMDD of now; a part whose conversion fails counts as 0.
    int Today() const;
    // Today's current line file, and the rolled-over name for a roll-over now. Empty when the
    // local time cannot be had. Part of what a storage offers: the flush builds the same
    // names with LineFilePath itself, and only tests ask for them.
    CString GetFilePath() const;
    CString GetRotatedPath() const;

    // Draws a sequence number: when `today` (a day number) is later than the counter's day, the
    // counter restarts at 0 on that day; then it advances by one when `increment` is set. The
    // day check, reset and increment are one indivisible step. An earlier day or 0 (unknown)
    // counts on in the counter's day, so no number of a day is handed out twice.
    // *order, when given, is set to the draw's place among all draws of the storage: it grows
    // with every draw that advances the counter.
    int NextSeqNo(bool increment, int today, uint64_t* order = nullptr);
    int NextSeqNo(bool increment) { return NextSeqNo(increment, Today()); }

    // Queues one line, exactly as it goes to disk (an encrypted line without its line end);
    // `seqNo` is the number of its record (0 when none), reported should the line be dropped,
    // and `order` the draw order of that number (NextSeqNo). When the pending lines then
    // exceed the bound, the oldest are dropped. False when the line could not be kept (no
    // memory for it); nothing was queued then.
    bool Append(const char* text, size_t length, int seqNo, uint64_t order);
    // Counts a record whose line could not be queued at all among the lost lines, so the
    // next report tells of it.
    void CountLost(int seqNo);
    // Counts a content record that could not be kept among the lost content records.
    void CountLostContent(int index);
    // A line without a draw of its own goes after the lines drawn so far and after the lines
    // queued so far without a draw (these share one shard, which keeps their order).
    void Append(const char* text, size_t length, int seqNo = 0);
    void Append(const CString& text, int seqNo = 0) {
        Append(text.GetString(), static_cast<size_t>(text.GetLength()), seqNo);
    }

    // Writes every pending line into the day's current file, after deleting the storage's line
    // files older than keepDays days (a negative window counts as 0: the last hour is kept).
    // The first write of this storage's run into a file that ends inside a line (a process
    // ended while writing it) ends that line first, so no record is appended onto a fragment.
    // Lines that cannot be written wait for the next flush, in their order, ahead of lines
    // queued meanwhile. With nothing queued it does nothing at all. True when every line it
    // took is in the file; false when some wait for the next flush. A log folder removed
    // meanwhile is made again, with its parents. `listings`, when given, are the listings of
    // the maintenance pass this flush is part of, else the flush lists the folder itself.
    // Pending content records are written first (and wait on, unreported here, when they
    // cannot be).
    bool Flush(int keepDays, FolderListings* listings = nullptr);
    // Flush with the window of the last flush that had lines, as the destructor flushes.
    bool FlushWithOwnWindow(FolderListings* listings = nullptr) {
        return Flush(m_nRetainDays.load(), listings);
    }

    // The destructor's flush for a process whose other threads were stopped wherever they
    // were, and whose locks stay held: writes, with m_nRetainDays, the lines of a flush that
    // was stopped midway (cutting back a write it left unfinished, through the file it had
    // open) and every pending line that no held lock guards. False when some pending lines sat
    // behind a held lock, or could not be written.
    // REQUIRES: no other thread of the process runs.
    bool TryFinalFlush();

    // In the child of a fork: closes, in the child only, the line file a flush of the parent
    // had open when the process forked; the descriptor would keep the parent's lock on that
    // file for as long as the child lives. Touches nothing else of the storage.
    void CloseParentsFileAfterFork();

    // Queues one content record for `index` and, with writeNow, writes the pending content
    // records, each into the content file of its own index. Beyond the bound the oldest
    // pending records are dropped and reported (see above).
    void AppendContent(int index, const CString& record, bool writeNow);
    void WriteContent(int index);

    const CString& Name() const { return m_sName; }
    const CString& Dir() const { return m_sDir; }

    // Test hooks.
    int TEST_RetainDays() const;
    int TEST_Day() const;
    size_t TEST_PendingLines() const;
    size_t TEST_PendingContents() const;
    size_t TEST_PendingBytes() const;
    // Replace kMaxPendingBytes (for lines and for content records) and kWakeFlushBytes for
    // this storage.
    void TEST_SetMaxPendingBytes(size_t bytes);
    void TEST_SetWakeFlushBytes(size_t bytes);
    // Puts the counter at day `day` with `last` the last number handed out.
    void TEST_SetCounter(int day, uint32_t last);

  private:
    // Line shards of writers: a power of two, enough for the writer threads of a busy storage.
    // One more shard, taken last, holds the lines appended without a draw.
    static constexpr size_t kShardCount = 16;
    static constexpr size_t kUndrawnShard = kShardCount;
    // Pending bytes a shard counts alone before it adds them to m_nCountedBytes.
    static constexpr size_t kCountGrain = 64 * 1024;

    // One shard of the pending lines, on cache lines of its own.
    struct alignas(64) Shard {
        std::mutex mutex;
        LineQueue lines;       // guarded by mutex
        size_t uncounted = 0;  // guarded by mutex: bytes of `lines` not in m_nCountedBytes
    };

    // One pending content record and the index of the record line it belongs to; it is
    // written into the content file of that index.
    struct PendingContent {
        int index = 0;
        std::string record;
    };

    Env& env() const { return *m_Context.env; }
    // The encryption switch at this moment.
    bool Encrypting() const;
    // Local time of now; false when the conversion fails.
    bool LocalNow(LocalTime* local) const;
    std::string LinePath(const std::string& stamp) const;
    // A path inside the log folder (beginning with m_sDir): nothing after m_sDir is reached
    // through a link.
    FilePath InLogDir(std::string path) const {
        return FilePath::Beneath(std::move(path), static_cast<size_t>(m_sDir.GetLength()));
    }
    // Makes the log folder and its missing parents again, as PellixInit makes them: the host
    // (or an operator) may have removed it while the library runs.
    void RemakeLogFolder() const;
    // The size limit in bytes (saturating: a limit too large for 64 bits means no limit).
    uint64_t LimitBytes() const;

    // Locks the shard of the calling thread: the one it used last, or when another thread
    // held that one at its last two calls the next free one, which it then keeps to
    // (QueueShards.cpp).
    std::unique_lock<std::mutex> LockWritersShard(Shard** shard);
    // Queues the line in `target`, whose lock `lock` holds, releases it, and asks for an
    // early flush or gathers the shards as the pending bytes require. False when the line
    // could not be kept.
    bool AppendToShard(Shard& target, std::unique_lock<std::mutex> lock, const char* text,
                       size_t length, int seqNo, uint64_t order);
    // Moves every shard's lines into `taken`, one queue per shard that held lines, holding
    // all the shards' locks at once. REQUIRES: m_QueueMutex held.
    void TakeShards(std::deque<LineQueue>* taken);
    // The queue of the held lines (0) or of shard i - 1 (i >= 1), the order of the flight
    // (m_pFlight).
    LineQueue& QueueAt(size_t i) { return i == 0 ? m_Held : m_Shards[i - 1].lines; }
    // Gathers the shards' lines after the held ones and drops the oldest beyond the bound.
    // REQUIRES: m_QueueMutex held.
    void GatherAndTrim();
    // Adds the change of m_Held's size since `before` to the counted bytes.
    void CountHeldChange(size_t before);
    // The pending lines and their bytes, held and in every shard (for the test hooks).
    void CountPending(size_t* lines, size_t* bytes) const;
    // Recomputes m_nCountGrain from the thresholds.
    void UpdateCountGrain();
    // Raises m_nCounterDay to `day` unless it is there already.
    void RaiseCounterDay(int day);
    // Takes back the count's spare bit after an addition passed the last 32-bit number.
    void ClearSpareBit();

    // The record line that reports `lost` lines or content records, in the form of the
    // series, with a number drawn for it (GapRecord.cpp).
    enum class GapOf { kLines, kContents };
    std::string GapLine(const DroppedLines& lost, GapOf kind, int* seqNo);
    // Writes the reports of the lines and of the content records dropped so far, if any; a
    // report that could not be written is made again by a later flush. False when a write
    // failed.
    bool WriteGapLines(LineFileWriter* file);
    // Writes the pending content records, if any (ContentFiles.cpp). REQUIRES: m_ContentMutex.
    void WriteContentsLocked();

    // The day's last sequence number from the files of the day (SeqNoRecovery.cpp).
    int RecoverSeqNo(const LocalTime& now) const;
    // The flush's steps (StorageFlush.cpp). TakeIntoFlight moves the held lines and every
    // shard's into the flight, holding all their locks at once; false when there were none.
    // EndFlight forgets the flight once every line is on disk; ReturnFlight puts the lines
    // `batch` has not written (all of them when null) back in front of the held lines.
    // REQUIRES: m_FlushMutex held.
    bool TakeIntoFlight();
    void EndFlight();
    void ReturnFlight(const LineBatch* batch);
    // The flight's queues, for a batch over them.
    std::vector<const LineQueue*> FlightSources() const;
    // Writes the batch into the day's current file, opening it unless `file` is open already
    // (a stopped flush's, resumed), and with `reportLost` the reports of what was dropped so
    // far first (this takes m_QueueMutex); the lines that are not on disk when it returns (or
    // throws) are those the batch has not dropped. With `releaseWritten` (a batch over the
    // flight) the bytes of the flight's blocks on disk are freed as the writing goes on.
    // `listings` as for Flush (StorageFlush.cpp).
    void WriteBatch(LineBatch* batch, int keepDays, LineFileWriter* file, bool reportLost,
                    bool releaseWritten, FolderListings* listings);
    // Opens the line file at `path` in `file` (LineFileWriter::Open), making the log folder
    // again when it is missing; false when it cannot be opened.
    bool OpenLineFile(LineFileWriter* file, const std::string& path, bool checkEnd,
                      bool* endChecked);
    // Frees the bytes of the flight's blocks that `batch` has passed entirely.
    void ReleaseWrittenFlight(const LineBatch& batch);
    // Deletes the storage's own line files among `entries` (entries of m_Prefix.folder, at
    // least all of the storage's own) older than the window, except `currentPath`; false when the
    // cut-off could not be computed (CleanUp.cpp).
    bool CleanUp(int keepDays, const std::string& currentPath,
                 const std::vector<DirEntry>& entries);
    // Removes the storage's content folders of `keepDays` (at least 1) days before `today`
    // and of every earlier day, once per day and again whenever the window shrinks. `listing`
    // holds entries of m_Prefix.folder, at least all of the storage's own, or is null to list
    // the folder here (ContentExpiry.cpp).
    void ExpireContentFolders(int keepDays, int today, const std::vector<DirEntry>* listing);
    // The content file for `index`, creating today's content folder after the expiry of the
    // old ones; false when the local time cannot be had (ContentFiles.cpp).
    bool GetContentPath(int index, std::string* path);
    // Deletes the files of `folder`, then the folder; results are ignored.
    void RemoveFolder(const std::string& folder);
    // Writes the records into a temporary file beside `path`, syncs and closes it, then puts
    // it in place under `path` (replacing an older file of that name), so `path` never holds
    // half a payload. The file operation of a content write; it changes no member.
    Status WriteContentFile(const std::string& path, const std::string& records);

    CString m_sDir;
    CString m_sName;
    StorageContext m_Context;
    NamePrefix m_Prefix;  // where the line files lie; fixed at construction

    // Guards m_Held and m_Lost, and is held while the shards are taken.
    mutable std::mutex m_QueueMutex;
    std::mutex m_FlushMutex;  // held for a whole flush; taken before m_QueueMutex
    // Guards m_Contents and is held for a whole content write, so a line writer of this
    // storage never waits for a content file's disk work. Taken with no other lock held.
    mutable std::mutex m_ContentMutex;

    mutable Shard m_Shards[kShardCount + 1];
    // Lines older than the shards' lines: put back by a flush that could not write them, or
    // gathered from the shards when the bound was passed. Guarded by m_QueueMutex.
    LineQueue m_Held;
    // The lines a flush took (the held ones, then each shard's, in that order; made by the
    // first flush that has lines), kept in place until they are on disk, and how far it has
    // got. Guarded by m_FlushMutex; read without it only by TryFinalFlush.
    static constexpr size_t kFlightQueues = kShardCount + 2;
    static_assert(kFlightQueues <= FlushProgress::kMaxQueues, "progress counts every queue");
    std::unique_ptr<LineQueue[]> m_pFlight;
    FlushProgress m_Progress;
    std::list<PendingContent> m_Contents;  // guarded by m_ContentMutex
    size_t m_nContentBytes = 0;            // guarded by m_ContentMutex: m_Contents' record bytes
    // Set while m_Contents holds records, so a flush passes over the content lock otherwise.
    std::atomic<bool> m_bContentsPending{false};
    DroppedLines m_Lost;  // guarded by m_QueueMutex: dropped, not yet reported on disk
    // Guarded by m_QueueMutex: content records dropped (by their index), not yet reported.
    DroppedLines m_LostContents;
    // The bytes of m_Held and the counted bytes of the shards: the pending bytes, short of at
    // most kCountGrain per shard. Writers compare it with the thresholds.
    alignas(64) std::atomic<size_t> m_nCountedBytes{0};
    std::atomic<size_t> m_nMaxPendingBytes{kMaxPendingBytes};
    std::atomic<size_t> m_nWakeFlushBytes{kWakeFlushBytes};
    std::atomic<size_t> m_nCountGrain{kCountGrain};
    // The line file whose end this run has checked for a fragment; guarded by m_FlushMutex.
    std::string m_sCheckedPath;
    // The effective retention window: the value of the last flush with lines.
    std::atomic<int> m_nRetainDays;
    // The counter and its day as one value (day number above the count, CLogStorage.cpp), so
    // the day check, reset and increment are one step. Every record draws from it: on a cache
    // line of its own.
    alignas(64) std::atomic<uint64_t> m_nSeqNo;
    // Day number of creation, of the last flush with lines or of the last content write.
    std::atomic<int> m_nDay;
    // The day (high 32 bits) and window (low 32 bits) of the last expiry of content folders;
    // 0 before the first of this storage's run.
    std::atomic<uint64_t> m_nContentExpiry{0};
    // A day the counter has reached (never later than m_nSeqNo's day): a draw of this day or
    // an earlier one needs no day check on the counter. Read by every draw and written once a
    // day, so it shares its cache line with nothing that changes more often.
    alignas(64) std::atomic<int> m_nCounterDay{0};
    const uint64_t m_nMaxFileSize;  // mebibytes
};

}  // namespace Pellix
