// CLogStorage: one named series of log files in the log directory.
//
// Writers draw sequence numbers (NextSeqNo) and queue finished lines (Append) in memory; the
// flush, run by the maintenance pass and once more by the destructor, moves every queued line
// into the day's current file, rolls the file over at the size limit and deletes files older
// than the retention window. Content records are written at once by WriteContent into a
// content file of their own.
//
// Thread behaviour: NextSeqNo, Append and AppendContent may be called from any number of
// threads at once. Flushes of one storage are serialised by m_FlushMutex. Lock order:
// m_FlushMutex before m_QueueMutex. Destruction must not overlap any other call.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include <pellix/CString.h>

#include "platform/Env.h"
#include "storage/FileNames.h"
#include "storage/LineQueue.h"

namespace Pellix {

class CMessageCipher;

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
};

class CLogStorage {
  public:
    // Reads the day's last sequence number back from the files of the day.
    CLogStorage(const StorageContext& context, const char* dir, const char* name, int keepDays,
                uint64_t maxFileSizeMB);
    // Flushes with m_nRetainDays; content records still pending are discarded.
    ~CLogStorage();
    CLogStorage(const CLogStorage&) = delete;
    CLogStorage& operator=(const CLogStorage&) = delete;

    // Day number YYYYMMDD of now; a part whose conversion fails counts as 0.
    int Today() const;
    // Today's current line file, and the rolled-over name for a roll-over now. Empty when the
    // local time cannot be had.
    CString GetFilePath() const;
    CString GetRotatedPath() const;

    // Draws a sequence number: when `today` (a day number) is later than the counter's day, the
    // counter restarts at 0 on that day; then it advances by one when `increment` is set. The
    // day check, reset and increment are one indivisible step. An earlier day or 0 (unknown)
    // counts on in the counter's day, so no number of a day is handed out twice.
    int NextSeqNo(bool increment, int today);
    int NextSeqNo(bool increment) { return NextSeqNo(increment, Today()); }

    // Queues one line, exactly as it goes to disk (an encrypted line without its line end).
    void Append(const char* text, size_t length);
    // The same, taking the line over instead of copying it.
    void Append(std::string&& text);
    void Append(const CString& text) {
        Append(text.GetString(), static_cast<size_t>(text.GetLength()));
    }

    // Writes every pending line into the day's current file, after deleting the storage's line
    // files older than keepDays days (a negative window counts as 0: the last hour is kept).
    // Lines that cannot be written wait for the next flush, in their order, ahead of lines
    // queued meanwhile. With nothing queued it does nothing at all.
    void Flush(int keepDays);

    // The destructor's flush for a process whose other threads were stopped wherever they
    // were: flushes with m_nRetainDays unless a lock of this storage is held, which then is
    // never released; false when it passed over the storage.
    // REQUIRES: no other thread of the process runs.
    bool TryFinalFlush();

    // Queues one content record for `index` and, with writeNow, writes the pending content
    // records, each into the content file of its own index.
    void AppendContent(int index, const CString& record, bool writeNow);
    void WriteContent(int index);

    const CString& Name() const { return m_sName; }
    const CString& Dir() const { return m_sDir; }

    // Test hooks.
    int TEST_RetainDays() const;
    int TEST_Day() const;
    size_t TEST_PendingLines() const;
    size_t TEST_PendingContents() const;

  private:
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
    // The size limit in bytes (saturating: a limit too large for 64 bits means no limit).
    uint64_t LimitBytes() const;

    // The day's last sequence number from the files of the day (SeqNoRecovery.cpp).
    int RecoverSeqNo(const LocalTime& now) const;
    // Writes the batch into the day's current file; the lines that are not on disk when it
    // returns (or throws) stay in `batch` (StorageFlush.cpp).
    void WriteBatch(LineQueue* batch, int keepDays);
    // Deletes the storage's own line files older than the window, except `currentPath`;
    // false when the cut-off could not be computed (CleanUp.cpp).
    bool CleanUp(int keepDays, const std::string& currentPath);
    // The content file for `index`, creating today's content folder and, for index 1,
    // removing the expired one; false when the local time cannot be had (ContentFiles.cpp).
    bool GetContentPath(int index, std::string* path);
    // Deletes the files of `folder`, then the folder; results are ignored.
    void RemoveFolder(const std::string& folder);
    // Creates `path` and writes the records into it, synced and closed. The file operation of
    // a content write; it touches no member.
    Status WriteContentFile(const std::string& path, const std::string& records);

    CString m_sDir;
    CString m_sName;
    StorageContext m_Context;
    NamePrefix m_Prefix;  // where the line files lie; fixed at construction

    mutable std::mutex m_QueueMutex;  // guards m_Lines and m_Contents
    std::mutex m_FlushMutex;          // held for a whole flush; taken before m_QueueMutex

    LineQueue m_Lines;                     // guarded by m_QueueMutex
    std::list<PendingContent> m_Contents;  // guarded by m_QueueMutex
    // The effective retention window: the value of the last flush with lines.
    std::atomic<int> m_nRetainDays;
    // The counter and its day as one value: day number in the high 32 bits, last number
    // handed out in the low 32 bits, so the day check, reset and increment are one step.
    std::atomic<uint64_t> m_nSeqNo;
    // Day number of creation, of the last flush with lines or of the last content write.
    std::atomic<int> m_nDay;
    const uint64_t m_nMaxFileSize;  // mebibytes
};

}  // namespace Pellix
