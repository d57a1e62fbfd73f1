// Env: the library's one seam to the operating system.
//
// Everything above src/platform/ reaches files, folders, time, disk space and the process
// through an Env. The real implementations are PosixEnv (posix/) and Win32Env (win32/); tests
// wrap them with the doubles of platform/testing/ (a manual clock, the free-space answer,
// creation times, faults, a crash mode), each over another Env.
// All methods are safe to call from several threads at once unless a method says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FilePath.h"
#include "platform/Status.h"

namespace Pellix {

// A moment as seconds since 1970-01-01 00:00:00 UTC and its milliseconds (0..999).
struct WallTime {
    int64_t seconds = 0;
    int millisecond = 0;
};

// A moment in local time. month 1..12, day 1..31, hour 0..23, minute 0..59, second 0..60.
// isDst follows the C runtime's tm_isdst (-1: unknown, let the conversion decide).
struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int isDst = -1;
};

// One entry of a folder listing ("." and ".." are never listed). For a symbolic link (or a
// junction on Windows) the other fields describe its target where it can be reached on POSIX,
// else the link itself; Windows lists the link itself (a link to a folder is a folder, and so
// is every reparse point that is a folder a link).
struct DirEntry {
    std::string name;  // the entry's name, without the folder
    bool isDirectory = false;
    bool isLink = false;
    int64_t creationTime = 0;  // seconds since 1970 UTC: birth time, else last modification
    uint64_t size = 0;         // bytes; 0 for folders
};

// Which file a handle is open on, whatever names it now: the device and inode on POSIX, the
// volume serial number and file index on Windows. A renamed file keeps its identity.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;

    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index == other.index;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// A file open for appending. Destruction closes it (a close error is then dropped). Not safe
// for use by two threads at once.
class WritableFile {
  public:
    virtual ~WritableFile() = default;
    // Writes all n bytes at the end of the file, retrying interrupted and short writes. On
    // failure some of the bytes may have been written: the caller cuts the file back.
    virtual Status Append(const char* data, size_t n) = 0;
    // The file's length in bytes.
    virtual Status Length(uint64_t* length) = 0;
    virtual Status Identity(FileIdentity* identity) = 0;
    // Cuts the file to `length` bytes; later appends continue at the new end.
    virtual Status Truncate(uint64_t length) = 0;
    // Reads up to n bytes at `offset` into *out (replacing its content); fewer at the end.
    // Later appends still go to the end.
    virtual Status ReadAt(uint64_t offset, size_t n, std::string* out) = 0;
    // Forces written bytes to the storage device.
    virtual Status Sync() = 0;
    // Closes the file; later calls on the object fail.
    virtual Status Close() = 0;
};

// A file open for reading. Not safe for use by two threads at once.
class ReadableFile {
  public:
    virtual ~ReadableFile() = default;
    virtual Status Length(uint64_t* length) = 0;
    virtual Status Identity(FileIdentity* identity) = 0;
    // Reads up to n bytes at `offset` into *out (replacing its content); fewer at the end.
    virtual Status ReadAt(uint64_t offset, size_t n, std::string* out) = 0;
};

// A file mapped into memory and shared with the file itself: a byte stored into the mapping is
// the file's byte, with no system call, and stays in the file when the process dies, however
// it dies (short of the machine losing power); the operating system writes it back in its own
// time. Every byte of the file is mapped, in regions: the one the file was mapped with, then one
// per Grow. Disk space is reserved for every mapped byte, so storing into the mapping never
// meets a full disk. The file is held exclusively while the object lives (flock LOCK_EX on
// POSIX, no sharing on Windows), and child processes inherit neither the handle nor (POSIX,
// madvise MADV_DONTFORK) the mapping. Destruction unmaps every region and closes the file. Not
// safe for use by two threads at once; the mapped bytes are the caller's to guard. A child of
// fork closes its copies of the handles of every mapped file at once (POSIX), whatever the
// parent's threads were doing, so that the parent's hold ends with the parent.
class MappedFile {
  public:
    virtual ~MappedFile() = default;
    // The file's length: every byte of it is mapped.
    virtual uint64_t Length() const = 0;
    // Extends the file by `bytes` (a multiple of Env::kMapGranule), reserving disk space for
    // them, and maps them, zero-filled, as a region of their own at *region. On failure
    // (kNoSpace for a full disk) the file and its mapping are as they were.
    virtual Status Grow(uint64_t bytes, char** region) = 0;
    // Whether the file's name (as it was opened or made) still names this file: false once it
    // was removed, or its folder was.
    virtual bool StillNamed() = 0;
    // Removes the file and closes it. On POSIX the name goes first, so that no other process
    // finds the file unheld on the way; on Windows, where a held file cannot be removed, it is
    // closed first. The object holds nothing afterwards.
    virtual Status Remove() = 0;
};

// A flag that one thread waits for with a time limit and any thread sets; a wait that finds it
// set clears it, as an automatically resetting event does. The limit runs on the clock of the
// Env that made the event, so a test's manual clock ends a wait without real time passing. Safe
// for use from several threads at once, with one waiting thread at a time.
class TimedEvent {
  public:
    virtual ~TimedEvent() = default;
    // Sets the flag, ending a wait in progress.
    virtual void Set() = 0;
    // Waits until the flag is set or `milliseconds` have passed (0: does not wait); true when
    // the flag was set, which is then clear again.
    virtual bool Wait(uint32_t milliseconds) = 0;
};

class Env {
  public:
    // Mapped regions begin at multiples of this many bytes (Windows' allocation granularity),
    // and grow by multiples of it.
    static constexpr uint64_t kMapGranule = 64 * 1024;

    virtual ~Env() = default;

    // The real operating system. Lives as long as the process; never null.
    static Env* Default();

    // '\\' on Windows, '/' elsewhere: joins folder and entry names.
    virtual char PathSeparator() const = 0;
    // True where the file system ignores letter case in names (Windows).
    virtual bool NamesIgnoreCase() const = 0;

    // Paths are FilePaths: a component after the path's root is never followed when it is a
    // symbolic link (on Windows a reparse point that names another file, or any reparse point
    // that is a folder), whether it is a folder along the way or the entry itself; an
    // operation that would go through one fails with kIsLink. Files are opened only when they
    // are regular files (else kNotAFile), and an open never waits, whatever the name holds (a
    // FIFO with no writer, a device). Folders along the part after the root stay in place for
    // the length of the operation on Windows (they are held without sharing deletion); on
    // POSIX each operation works relative to the folders it opened one by one.

    // Opens a line file for appending: opens it if it exists, else creates it, in one call,
    // never emptying it. Other processes may read it meanwhile (a shipper tailing the day's
    // file), but no second writer may hold it: share mode FILE_SHARE_READ on Windows, flock
    // LOCK_EX|LOCK_NB on POSIX, held until the file is closed. A file another writer holds
    // (on Windows also one a reader holds without sharing writing) fails with kLocked. The
    // handle is not inherited by child processes, and a child of fork closes its copy at the
    // fork (POSIX), so the hold ends with the handle's own process.
    virtual Status OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) = 0;
    // Creates a file for writing, emptying it if it exists, with exclusive sharing and no
    // inheritance, as above. A file held by another handle is never emptied.
    virtual Status CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) = 0;
    // Opens a file for reading, sharing reading, writing and (on Windows) deletion, so that
    // neither the writer nor a rename is kept out. kNotFound when it does not exist.
    virtual Status OpenReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) = 0;
    // For the end of a process whose other threads were stopped wherever they were: a file
    // writing at the end of the line file at `path` through a copy of a handle of this process
    // that holds it, such as the one of a flush stopped while it wrote (no second writer can
    // open the file while that handle is open). The handle itself is left as it is; the copy
    // shares its hold. kNotFound when no handle of the process holds the file. REQUIRES: no
    // other thread runs.
    virtual Status AdoptStrayLineFile(const FilePath& path,
                                      std::unique_ptr<WritableFile>* file) = 0;

    // Creates the file at `path` (kExists when there is one, whatever it is, a link too), holds
    // it as a MappedFile and maps its first `bytes` (a multiple of kMapGranule, reserved as Grow
    // reserves them), zero-filled, at *region. Only the owner may read or write it.
    virtual Status CreateMappedFile(const FilePath& path, uint64_t bytes,
                                    std::unique_ptr<MappedFile>* file, char** region) = 0;
    // Opens the regular file at `path` without waiting unless another handle holds it
    // (kLocked), and maps all of it as a MappedFile at *region (null for an empty file).
    virtual Status OpenMappedFile(const FilePath& path, std::unique_ptr<MappedFile>* file,
                                  char** region) = 0;

    // Renames a file; never replaces an existing target (kExists then). A link at `from` is
    // renamed itself.
    virtual Status RenameFile(const FilePath& from, const FilePath& to) = 0;
    // Renames a file over `to`, replacing it in one step if it exists: readers of `to` find
    // either the old file or the new one, never a mix or nothing.
    virtual Status RenameReplacing(const FilePath& from, const FilePath& to) = 0;
    // Removes a file; a link is removed itself, never what it points to.
    virtual Status RemoveFile(const FilePath& path) = 0;
    // Creates one folder (its parent must exist); kExists when it exists already (also as a
    // link, which stays as it is).
    virtual Status CreateDir(const FilePath& path) = 0;
    // Removes an empty folder; a link to a folder is removed itself or left, never followed.
    virtual Status RemoveDir(const FilePath& path) = 0;
    // Lists the entries directly in `dir`, in no particular order; a `dir` after the root
    // that is a link is not listed (kIsLink). An entry that cannot be examined (no permission,
    // removed meanwhile) is left out; the others are listed.
    virtual Status ListDir(const FilePath& dir, std::vector<DirEntry>* entries) = 0;
    // All free bytes of the volume holding `path` (not only those available to this user).
    virtual Status FreeBytes(const std::string& path, uint64_t* bytes) = 0;

    // The current time.
    virtual WallTime Now() = 0;
    // Converts a moment to local time (localtime); fails with kInvalid when it cannot.
    virtual Status ToLocal(int64_t seconds, LocalTime* local) = 0;
    // Converts a local time back to a moment (mktime); fails with kInvalid when it cannot.
    virtual Status FromLocal(const LocalTime& local, int64_t* seconds) = 0;
    // Stays the same for as long as ToLocal and FromLocal convert by the same rules, and differs
    // from that of any Env of other rules, so a conversion may be cached under it, the Env and
    // the moment (LocalClock). The real Envs' rules never change while the process runs.
    virtual uint64_t LocalTimeRules() = 0;
    // A new event, clear, whose waits are timed by this Env's clock: the steady clock of the
    // system, unaffected by changes of the wall clock. It must not outlive the Env.
    virtual std::unique_ptr<TimedEvent> NewTimedEvent() = 0;

    // The full path of the process's executable file.
    virtual Status ExecutablePath(std::string* path) = 0;
    // The process's id.
    virtual uint32_t ProcessId() = 0;
    // Whether a process of id `process` runs; true when that cannot be told.
    virtual bool ProcessRuns(uint32_t process) = 0;
};

}  // namespace Pellix
