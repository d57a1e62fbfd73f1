// CLogStorage: one named series of log files in the log directory.
//
// Writers draw sequence numbers (NextDraw) and queue finished lines (QueueDrawn); the flush, run
// by the maintenance pass and once more by the destructor, moves every queued line into the
// day's current file, rolls the file over at the size limit and deletes files older than the
// retention window. The storage composes the units that do the work:
//   - PendingLines: the lines queued and not yet written, in shards of a pending store mapped
//     from the log folder (or on the heap), bounded, the lines dropped past the bound counted;
//   - DayFile: the day's line file as the flushes write it, opened, ended, rolled over;
//   - ContentWriter: content records and their files and folders;
// and keeps the counter, the recovery of the numbering, the stores processes that ended left
// (written before the storage's own lines, exactly once: the flush records each write in the
// store before it makes it, so an interrupted write is settled from the bytes in the file),
// the retention cleanup and its own record lines (GapRecord.cpp): the next flush that opens
// the file after lines or content records were dropped writes first one line saying how many
// were lost and the range of their numbers, and one saying when lines wait on the heap.
//
// Thread behaviour: NextDraw, NextSeqNo, the Queue operations and AppendContent may be called
// from any number of threads at once. Flushes of one storage are serialised by m_FlushMutex.
// Lock order: m_FlushMutex, then the pending lines' locks (the queue lock, the shards' locks in
// index order, the pool's); a writer holds one shard's lock (and under it the pool's) and
// nothing else. The content lock is taken with no other lock of the storage held, and only
// leaves under it.
// Destruction must not overlap any other call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pellix/CString.h>

#include "format/FileNames.h"
#include "platform/Env.h"
#include "platform/Mutex.h"
#include "storage/ContentWriter.h"
#include "storage/DayFile.h"
#include "storage/Draw.h"
#include "storage/DroppedLines.h"
#include "storage/LeftStore.h"
#include "storage/PendingLines.h"
#include "storage/StoragePlace.h"

namespace Pellix {

class CMessageCipher;

class FolderListings;
class LineFileWriter;
class LinesToWrite;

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
    // Called on the writer's thread, holding none of the storage's locks, when a line queued
    // brings the pending lines to kWakeFlushBytes or more from below, so that the owner can
    // flush before the period ends. Empty: nobody is told.
    std::function<void()> wakeFlush;
    // Called on the writer's thread, holding none of the storage's locks, by a writer past the
    // bound while writes succeed: asks for a flush now and says whether one will come, so the
    // writer may wait for it. Empty, or false: writers never wait, and past the bound the
    // oldest lines are dropped.
    std::function<bool()> flushComing;
    // Where pending lines wait: in a pending store in the log folder, or (false) on the heap
    // only.
    bool pendingStore = true;
    // Listings of the log folders made for the storages bound about the same time, read by the
    // construction only (for the stores left and the rolled-over files of the day) in place of
    // a listing of its own; null: the storage lists the folders itself. The frame keeps them
    // for a short time, so that binding thousands of storages lists a folder once, not once
    // per storage.
    FolderListings* bindListings = nullptr;
};

class CLogStorage {
  public:
    // Reads the day's last sequence number back from the files of the day, after writing into
    // the day's file the lines that processes which ended left in pending stores of this
    // storage. Throws std::invalid_argument, creating nothing, for an empty `dir` and for a
    // name with a ".." component (either separator on Windows), which would place files
    // outside `dir`; a name with other separators places its files in a subfolder of `dir`,
    // which must exist.
    CLogStorage(const StorageContext& context, const char* dir, const char* name, int keepDays,
                uint64_t maxFileSizeMB);
    // Flushes with m_nRetainDays; content records still pending are discarded. The pending
    // store goes once every line in it is written, else it stays for a later run.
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

    // Draws the next sequence number: when `today` (a day number) is later than the counter's
    // day, the counter restarts at 0 on that day; then it advances by one. The day check, reset
    // and increment are one indivisible step. An earlier day or 0 (unknown) counts on in the
    // counter's day, so no number of a day is handed out twice. The draw's order grows with
    // every draw.
    Draw NextDraw(int today) { return DrawFromCounter(true, today); }
    // NextDraw's number, or without `increment` the last number handed out (after the same
    // day check).
    int NextSeqNo(bool increment, int today) { return DrawFromCounter(increment, today).seqNo; }
    int NextSeqNo(bool increment) { return NextSeqNo(increment, Today()); }

    // Queues one line of a drawn record, exactly as it goes to disk (an encrypted line without
    // its line end); the draw's number is reported should the line be dropped, and its order
    // places the line among the storage's lines. Past the bound the call waits for the flush
    // while writes succeed (PendingLines.h), else the oldest lines are dropped. False when the line
    // could not be kept (no memory for it); nothing was queued then.
    bool QueueDrawn(std::string_view line, Draw draw) { return m_Lines.QueueDrawn(line, draw); }
    // Queues a line without a draw of its own (`seqNo` the number reported should it be
    // dropped): it goes after the lines drawn so far and after the lines queued so far without
    // a draw (these share one shard, which keeps their order). A line that could not be kept
    // is counted among the lost lines.
    void QueueUndrawn(std::string_view line, int seqNo = 0) {
        m_Lines.QueueUndrawn(line, Draw{seqNo, m_nSeqNo.load(std::memory_order_relaxed)});
    }
    // QueueDrawn of the line that `line` writes straight into the shard's block, into at most
    // `room` bytes, while the shard is held (PendingLines.h).
    bool QueueDrawnInPlace(const LineSource& line, size_t room, Draw draw) {
        return m_Lines.QueueDrawnInPlace(line, room, draw);
    }
    // Counts a record whose line could not be queued at all among the lost lines, so the
    // next report tells of it.
    void CountLost(int seqNo) { m_Lines.CountLost(seqNo); }
    // Counts a content record that could not be kept among the lost content records.
    void CountLostContent(int index) { m_Content.CountLost(index); }
    // Writes every pending line into the day's current file, after deleting the storage's line
    // files older than keepDays days (a negative window counts as 0: the last hour is kept).
    // A write into a file that ends inside a line (a process ended while writing it, or another
    // process's write failed) ends that line first, so no record is appended onto a fragment.
    // Lines that cannot be written wait for the next flush, in their order, where they are.
    // With nothing queued it does nothing at all. True when every line it took is in the file;
    // false when some wait for the next flush. A log folder removed meanwhile is made again,
    // with its parents. `listings`, when given, are the listings of the maintenance pass this
    // flush is part of, else the flush lists the folder itself. Pending content records are
    // written first (and wait on, unreported here, when they cannot be).
    bool Flush(int keepDays, FolderListings* listings = nullptr);
    // The storage has left the registry: no call begins on it any more, and a flush that
    // fails from here on keeps every pending line for the next process, none dropped down to
    // the bound.
    void Closing() { m_Lines.Closing(); }
    // Flush with the window of the last flush that had lines, as the destructor flushes.
    bool FlushWithOwnWindow(FolderListings* listings = nullptr) {
        return Flush(m_nRetainDays.load(), listings);
    }

    // The destructor's flush for a process whose other threads were stopped wherever they
    // were: flushes with m_nRetainDays; when a lock of the storage's lines is held (it then is
    // never released), writes the pending store's lines from its file instead
    // (WriteStoppedFlush). False when some lines wait (in the store, for the next run).
    // REQUIRES: no other thread of the process runs.
    bool TryFinalFlush();

    // In the child of a fork: lets go of the pending store without touching it, so that the
    // storage (left to the child's end, never destroyed there) can never remove it. The child
    // closed its copies of the handles of the parent's files at the fork itself (Env), the
    // store's, those of the stores left to it, and the line file a flush had open. Never
    // writes into them nor frees anything of the storage.
    void AbandonAfterFork() { m_Lines.AbandonAfterFork(); }

    // Queues one content record for `index` and, with writeNow, writes the pending content
    // records (ContentWriter.h).
    void AppendContent(int index, const CString& record, bool writeNow) {
        m_Content.Append(index, record, writeNow);
    }
    // Writes the pending content records, each into the content file of its own index.
    void WriteContent() { m_Content.Write(); }

    const CString& Name() const { return m_Place.Name(); }
    const CString& Dir() const { return m_Place.Dir(); }

    // The key of a pending store's storage name: the storage it belongs to, in `env`.
    static std::string StoreKey(Env& env, const std::string& name);
    // The day number of a draw order.
    static int DayOfOrder(uint64_t order);

    // Test hooks.
    int TEST_RetainDays() const;
    int TEST_Day() const;
    size_t TEST_PendingLines() const { return m_Lines.TEST_PendingLines(); }
    size_t TEST_PendingContents() const { return m_Content.TEST_Pending(); }
    size_t TEST_PendingBytes() const { return m_Lines.TEST_PendingBytes(); }
    // Replace kMaxPendingBytes (for lines and for content records) and kWakeFlushBytes for
    // this storage.
    void TEST_SetMaxPendingBytes(size_t bytes) {
        m_Lines.TEST_SetMaxPendingBytes(bytes);
        m_Content.TEST_SetMaxBytes(bytes);
    }
    void TEST_SetWakeFlushBytes(size_t bytes) { m_Lines.TEST_SetWakeFlushBytes(bytes); }
    // Puts the counter at day `day` with `last` the last number handed out.
    void TEST_SetCounter(int day, uint32_t last);
    // The path of the storage's pending store; empty while its lines wait on the heap.
    std::string TEST_StorePath() const { return m_Lines.TEST_StorePath(); }
    // Ends the way a process dies: the pending store is let go of as it is (another storage
    // of the name may take it over); the destructor then does nothing, and the lines' memory
    // is left to the test's end.
    void TEST_Die();

  private:
    Env& env() const { return m_Place.env(); }
    bool Encrypting() const { return m_Place.Encrypting(); }
    // Local time of now; false when the conversion fails.
    bool LocalNow(LocalTime* local) const;
    std::string LinePath(const std::string& stamp) const;
    FilePath InLogDir(std::string path) const { return m_Place.InLogDir(std::move(path)); }

    // The draw behind NextDraw and NextSeqNo (CLogStorage.cpp).
    Draw DrawFromCounter(bool increment, int today);
    // Raises m_nCounterDay to `day` unless it is there already.
    void RaiseCounterDay(int day);
    // Takes back the count's spare bit after an addition passed the last 32-bit number.
    void ClearSpareBit();

    // A record line of the storage's own at `levelName`, in the form of the series, with a
    // number drawn for it (GapRecord.cpp).
    std::string OwnRecordLine(const std::string& levelName, const std::string& message, int* seqNo);
    // The record line that reports `lost` lines or content records (GapRecord.cpp).
    enum class GapOf { kLines, kContents };
    std::string GapLine(const DroppedLines& lost, GapOf kind, int* seqNo);
    // The record line that says the lines wait on the heap, as GapLine (GapRecord.cpp).
    std::string HeapNoticeLine(int* seqNo);

    // The day's last sequence number from the files of the day (SeqNoRecovery.cpp).
    int RecoverSeqNo(const LocalTime& now) const;
    // Writes `lines` into the day's current file of the series (`encryptedSeries`), and with
    // `reports` the storage's own record lines (lost lines, heap notice) first, after the
    // retention cleanup (DayFile::Write); the lines not on disk when it returns (or throws) are
    // those `lines` was not told were written. True when every line is on disk
    // (StorageFlush.cpp).
    bool WriteBatch(LinesToWrite* lines, int keepDays, bool encryptedSeries, bool reports,
                    FolderListings* listings) PELLIX_REQUIRES(m_FlushMutex);
    // The flush of the pending lines, Flush without the content records.
    bool FlushLines(int keepDays, FolderListings* listings) PELLIX_EXCLUDES(m_FlushMutex);
    // Writes the storage's own record lines that are due (lost lines, the heap notice) through
    // `file`; false when one could not be written, which is then due again.
    bool WriteReports(LineFileWriter* file);
    // Writes the record line that reports `lost` (none when nothing is lost) through `file`;
    // false when it could not be written.
    bool WriteGapLine(LineFileWriter* file, const DroppedLines& lost, GapOf kind);
    // Writes the lines that pending stores of processes that ended left for this storage
    // (LeftStores.cpp): at construction those in the log folder, later those not yet written.
    // False when some still wait.
    void TakeOverLeftStores(int keepDays) PELLIX_REQUIRES(m_FlushMutex);
    // The entries of the storage's folder in the bind listings (those that may be its names)
    // when they show the day's file `dayFileName` as it is now, `dayFileLength` long: then no
    // roll-over of the storage's files has come since. False otherwise (list afresh).
    bool ListedAsItIs(const std::string& dayFileName, const std::optional<uint64_t>& dayFileLength,
                      std::vector<DirEntry>* entries) const;
    bool WriteLeftStores(int keepDays, FolderListings* listings) PELLIX_REQUIRES(m_FlushMutex);
    // Writes `lines` (of `store`, not done, in draw order), each series on its own; false when
    // some still wait.
    bool WriteStoreLines(const std::vector<LineRef>& lines, PendingStore* store, int keepDays,
                         FolderListings* listings) PELLIX_REQUIRES(m_FlushMutex);
    // TryFinalFlush for a storage whose lock a stopped thread holds: writes the store's lines
    // as a later run would, reading them from the file, without the storage's locks
    // (ExitFlush.cpp), whose holders never run again. False when it cannot (left stores wait,
    // the lines are on the heap).
    bool WriteStoppedFlush() PELLIX_NO_THREAD_SAFETY_ANALYSIS;
    // The highest number of `today` among the lines left stores still hold.
    int HighestLeftNumber(int today) const PELLIX_REQUIRES(m_FlushMutex);
    // Deletes the storage's own line files among `entries` (entries of m_Prefix.folder, at
    // least all of the storage's own) older than the window, except `currentPath`; false when the
    // cut-off could not be computed (CleanUp.cpp).
    bool CleanUp(int keepDays, const std::string& currentPath,
                 const std::vector<DirEntry>& entries);

    // What the storage reads of its context itself; the units took the rest.
    const CMessageCipher* const m_pCipher;
    const std::atomic<bool>* const m_pSerial;
    // The binding's listings, for the construction only (null after it).
    FolderListings* m_pBindListings;
    const StoragePlace m_Place;

    // Held for a whole flush; taken before the pending lines' locks.
    mutable Mutex m_FlushMutex;
    // Pending stores of processes that ended whose lines are not all written yet, oldest
    // first.
    std::vector<std::unique_ptr<LeftStore>> m_LeftStores PELLIX_GUARDED_BY(m_FlushMutex);
    // Set by TEST_Die: the destructor leaves everything as it is.
    bool m_bDead = false;
    // The effective retention window: the value of the last flush with lines.
    std::atomic<int> m_nRetainDays;
    // Day number of creation, of the last flush with lines or of the last content write.
    std::atomic<int> m_nDay;
    // The counter and its day as one value (day number above the count, CLogStorage.cpp), so
    // the day check, reset and increment are one step. Every record draws from it: on a cache
    // line of its own.
    alignas(64) std::atomic<uint64_t> m_nSeqNo;
    // A day the counter has reached (never later than m_nSeqNo's day): a draw of this day or
    // an earlier one needs no day check on the counter. Read by every draw and written once a
    // day, so it shares its cache line with nothing that changes more often.
    alignas(64) std::atomic<int> m_nCounterDay{0};
    // The day's line file as the flushes write it; its length, written by every write, on a
    // cache line apart from the counter's day, which every draw reads.
    alignas(64) DayFile m_DayFile PELLIX_GUARDED_BY(m_FlushMutex);
    ContentWriter m_Content;
    PendingLines m_Lines;
};

}  // namespace Pellix
