// PosixEnv: the Env of Linux and other POSIX systems.
//
// Every descriptor is opened with O_CLOEXEC, so child processes inherit none. Line files are
// held with flock(LOCK_EX | LOCK_NB) while open, the POSIX form of exclusive sharing. Renames
// never replace an existing target. The part of a path after its root is walked folder by
// folder with openat(O_NOFOLLOW), and the operation itself is made relative to the last folder
// (openat, unlinkat, renameat2, mkdirat), so no link there is ever followed, even one planted
// while the operation runs. Files are opened with O_NONBLOCK and kept only when fstat finds a
// regular file, so a FIFO or a device at a file's name never makes an open or a write wait.
#include "platform/posix/PosixEnv.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/CalendarFields.h"
#include "platform/SteadyClockEvent.h"
#include "platform/posix/PosixHeldFiles.h"
#include "platform/posix/PosixMappedFile.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace Pellix {

Status PosixError(const std::string& context, int error) {
    StatusCode code = StatusCode::kIOError;
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            code = StatusCode::kNotFound;
            break;
        case EEXIST:
            code = StatusCode::kExists;
            break;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            code = StatusCode::kNoSpace;
            break;
        case EINVAL:
        case ENAMETOOLONG:
        case EOVERFLOW:
            code = StatusCode::kInvalid;
            break;
        case ELOOP:
            code = StatusCode::kIsLink;
            break;
        case EISDIR:
            code = StatusCode::kNotAFile;
            break;
        default:
            break;
    }
    return Status::Error(code, error, context);
}

namespace {

Status ClosedError(const std::string& path) {
    return Status::Error(StatusCode::kIOError, EBADF, path + ": file is closed");
}

Status FileLength(int fd, const std::string& path, uint64_t* length) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return PosixError(path, errno);
    *length = static_cast<uint64_t>(st.st_size);
    return Status::OK();
}

Status FileIdentityOf(int fd, const std::string& path, FileIdentity* identity) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return PosixError(path, errno);
    identity->volume = static_cast<uint64_t>(st.st_dev);
    identity->index = static_cast<uint64_t>(st.st_ino);
    return Status::OK();
}

// Reads up to n bytes at `offset` of `fd` into *out, fewer at the end of the file.
Status ReadFrom(int fd, const std::string& path, uint64_t offset, size_t n, std::string* out) {
    out->clear();
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        return Status::Error(StatusCode::kInvalid, EINVAL, path + ": offset too large");
    }
    std::string buffer(n, '\0');
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, &buffer[done], n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return PosixError(path, errno);
        }
        if (got == 0) break;  // end of file
        done += static_cast<size_t>(got);
    }
    buffer.resize(done);
    *out = std::move(buffer);
    return Status::OK();
}

class PosixWritableFile final : public WritableFile {
  public:
    // Takes `fd` into the table's care. REQUIRES: the table's gate held shared.
    PosixWritableFile(PosixHeldFiles& table, int fd, std::string path, const PosixCalls* calls)
        PELLIX_REQUIRES_SHARED(table.Gate())
        : m_Table(table), m_sPath(std::move(path)), m_pCalls(calls) {
        m_Held.fd = fd;
        m_Table.Track(&m_Held);
    }
    ~PosixWritableFile() override { (void)Close(); }

    Status Append(const char* data, size_t n) override {
        if (m_Held.fd < 0) return ClosedError(m_sPath);
        while (n > 0) {
            const int64_t written = m_pCalls->write(m_Held.fd, data, n);
            if (written < 0) {
                if (written == -EINTR) continue;
                return PosixError(m_sPath, static_cast<int>(-written));
            }
            if (written == 0) {
                // A regular file never accepts zero bytes of a non-empty write; do not spin.
                return Status::Error(StatusCode::kIOError, 0, m_sPath + ": write made no progress");
            }
            data += written;
            n -= static_cast<size_t>(written);
        }
        return Status::OK();
    }

    Status Length(uint64_t* length) override {
        if (m_Held.fd < 0) return ClosedError(m_sPath);
        return FileLength(m_Held.fd, m_sPath, length);
    }

    Status Identity(FileIdentity* identity) override {
        if (m_Held.fd < 0) return ClosedError(m_sPath);
        return FileIdentityOf(m_Held.fd, m_sPath, identity);
    }

    // The descriptor is opened with O_APPEND, so later writes go to the new end by themselves.
    Status Truncate(uint64_t length) override {
        if (m_Held.fd < 0) return ClosedError(m_sPath);
        if (length > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
            return Status::Error(StatusCode::kInvalid, EINVAL, m_sPath + ": length too large");
        }
        while (::ftruncate(m_Held.fd, static_cast<off_t>(length)) != 0) {
            if (errno != EINTR) return PosixError(m_sPath, errno);
        }
        return Status::OK();
    }

    Status ReadAt(uint64_t offset, size_t n, std::string* out) override {
        out->clear();
        if (m_Held.fd < 0) return ClosedError(m_sPath);
        return ReadFrom(m_Held.fd, m_sPath, offset, n, out);
    }

    Status Sync() override {
        if (m_Held.fd < 0) return ClosedError(m_sPath);
        while (::fsync(m_Held.fd) != 0) {
            if (errno != EINTR) return PosixError(m_sPath, errno);
        }
        return Status::OK();
    }

    Status Close() override {
        SharedGateHold hold(m_Table.Gate());
        if (m_Held.fd < 0) return ClosedError(m_sPath);
        m_Table.Untrack(&m_Held);
        const int fd = m_Held.fd;
        m_Held.fd = -1;
        // The descriptor is released even when close fails, so it is never retried.
        if (::close(fd) != 0 && errno != EINTR) return PosixError(m_sPath, errno);
        return Status::OK();
    }

  private:
    PosixHeldFiles& m_Table;
    // The descriptor (-1 once closed, or closed by a child of fork), tracked while open.
    PosixHeldFiles::Handles m_Held;
    const std::string m_sPath;
    const PosixCalls* const m_pCalls;  // owned by the Env, which outlives its files
};

class PosixReadableFile final : public ReadableFile {
  public:
    PosixReadableFile(int fd, std::string path) : m_hFd(fd), m_sPath(std::move(path)) {}
    ~PosixReadableFile() override { ::close(m_hFd); }

    Status Length(uint64_t* length) override { return FileLength(m_hFd, m_sPath, length); }
    Status Identity(FileIdentity* identity) override {
        return FileIdentityOf(m_hFd, m_sPath, identity);
    }

    Status ReadAt(uint64_t offset, size_t n, std::string* out) override {
        return ReadFrom(m_hFd, m_sPath, offset, n, out);
    }

  private:
    const int m_hFd;
    const std::string m_sPath;
};

// The folder that holds the entry a path names, open for the *at calls, and the entry's name in
// it. A path trusted whole, or one whose entry lies directly in the root, is used as it is,
// from the working folder (the caller does not follow the entry). Otherwise the root is opened
// as its text says and every folder after it in turn, none of them through a link.
class EntryFolder {
  public:
    EntryFolder() = default;
    ~EntryFolder() {
        if (m_hFd >= 0) ::close(m_hFd);
    }
    EntryFolder(const EntryFolder&) = delete;
    EntryFolder& operator=(const EntryFolder&) = delete;

    Status Open(const FilePath& path) {
        std::vector<std::string> parts;
        const std::string_view below = path.Below();
        for (size_t begin = 0; begin < below.size();) {
            size_t end = below.find('/', begin);
            if (end == std::string_view::npos) end = below.size();
            if (end > begin) parts.emplace_back(below.substr(begin, end - begin));
            begin = end + 1;
        }
        m_bBeneath = !parts.empty();
        if (parts.size() <= 1) {
            m_sName = path.str();
            return Status::OK();
        }
        std::string walked(path.Root());
        if (walked.empty()) walked = path.str()[0] == '/' ? "/" : ".";
        m_hFd = Retrying([&] { return ::open(walked.c_str(), kFolderFlags); });
        if (m_hFd < 0) return PosixError(walked, errno);
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            walked += '/' + parts[i];
            const int next = Retrying(
                [&] { return ::openat(m_hFd, parts[i].c_str(), kFolderFlags | O_NOFOLLOW); });
            if (next < 0) return FolderError(m_hFd, parts[i].c_str(), walked, errno);
            ::close(m_hFd);
            m_hFd = next;
        }
        m_sName = parts.back();
        return Status::OK();
    }

    int fd() const { return m_hFd >= 0 ? m_hFd : AT_FDCWD; }
    const char* name() const { return m_sName.c_str(); }
    // The entry lies after the root: a link there is never followed.
    bool beneath() const { return m_bBeneath; }

    // The failure of opening `name` in `dirFd` as a folder without following it: a link there
    // fails with ENOTDIR, like a file, and is told apart.
    static Status FolderError(int dirFd, const char* name, const std::string& path, int error) {
        struct stat st;
        if (error == ENOTDIR && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            return Status::Error(StatusCode::kIsLink, ELOOP, path);
        }
        return PosixError(path, error);
    }

    static constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

  private:
    int m_hFd = -1;
    std::string m_sName;
    bool m_bBeneath = false;
};

// Opens the entry `path` names with `flags`, without waiting, and keeps it only when it is a
// regular file; *fd receives the descriptor, blocking again.
Status OpenRegular(const FilePath& path, int flags, int* fd) {
    EntryFolder folder;
    Status status = folder.Open(path);
    if (!status.ok()) return status;
    flags |= O_CLOEXEC | O_NONBLOCK | (folder.beneath() ? O_NOFOLLOW : 0);
    const int opened = Retrying([&] { return ::openat(folder.fd(), folder.name(), flags, 0644); });
    if (opened < 0) return PosixError(path.str(), errno);
    struct stat st;
    int error = 0;
    if (::fstat(opened, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        ::close(opened);
        return Status::Error(StatusCode::kNotAFile, 0, path.str());
    } else {
        const int fileFlags = ::fcntl(opened, F_GETFL);
        if (fileFlags < 0 || ::fcntl(opened, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(opened);
        return PosixError(path.str(), error);
    }
    *fd = opened;
    return Status::OK();
}

// OpenLocked (below), into an empty `file`.
Status OpenTracked(const FilePath& path, bool truncate, const PosixCalls* calls,
                   std::unique_ptr<WritableFile>* file) {
    PosixHeldFiles& table = PosixHeldFiles::OfProcess();
    // From the open to the tracking, so no child of fork has a copy that it would not close.
    SharedGateHold hold(table.Gate());
    int fd = -1;
    const Status status = OpenRegular(path, O_RDWR | O_CREAT | O_APPEND, &fd);
    if (!status.ok()) return status;

    if (Retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return Status::Error(StatusCode::kLocked, error,
                                 path.str() + ": held by another handle");
        }
        return PosixError(path.str(), error);
    }

    if (truncate && Retrying([&] { return ::ftruncate(fd, 0); }) != 0) {
        const int error = errno;
        ::close(fd);
        return PosixError(path.str(), error);
    }
    try {
        file->reset(new PosixWritableFile(table, fd, path.str(), calls));
    } catch (...) {
        ::close(fd);
        return Status::Error(StatusCode::kIOError, ENOMEM, path.str() + ": out of memory");
    }
    return Status::OK();
}

// Opens `path` for appending and takes the exclusive lock; empties it afterwards when
// `truncate` is set, so a file held by another handle is never emptied.
Status OpenLocked(const FilePath& path, bool truncate, const PosixCalls* calls,
                  std::unique_ptr<WritableFile>* file) {
    // Made inside the table's gate and handed out after it: what *file held before is closed
    // inside the gate too, which is not passed twice at once.
    std::unique_ptr<WritableFile> opened;
    Status status = OpenTracked(path, truncate, calls, &opened);
    if (status.ok()) *file = std::move(opened);
    return status;
}

// Renames without replacing where renameat2 is not available: the link fails on an existing
// target (linkat without AT_SYMLINK_FOLLOW links a symbolic link itself), and the old name is
// removed only once the new one exists.
Status LinkRename(const EntryFolder& from, const EntryFolder& to, const FilePath& fromPath,
                  const FilePath& toPath) {
    if (::linkat(from.fd(), from.name(), to.fd(), to.name(), 0) != 0) {
        const int error = errno;
        return PosixError(error == EEXIST ? toPath.str() : fromPath.str() + " -> " + toPath.str(),
                          error);
    }
    if (::unlinkat(from.fd(), from.name(), 0) != 0) {
        const int error = errno;
        ::unlinkat(to.fd(), to.name(), 0);
        return PosixError(fromPath.str(), error);
    }
    return Status::OK();
}

// Fills the type, size and creation time (birth time where the file system records it, else
// the last modification) of `name` in `dirFd`; `follow` reads through a symbolic link.
Status StatEntry(int dirFd, const char* name, const std::string& path, bool follow, bool* isLink,
                 DirEntry* entry) {
    const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
#ifdef STATX_BTIME
    struct statx stx;
    if (::statx(dirFd, name, flags, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &stx) ==
        0) {
        *isLink = S_ISLNK(stx.stx_mode);
        entry->isDirectory = S_ISDIR(stx.stx_mode);
        entry->size = entry->isDirectory ? 0 : static_cast<uint64_t>(stx.stx_size);
        entry->creationTime =
            (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : stx.stx_mtime.tv_sec;
        return Status::OK();
    }
    // Kernels or sandboxes without statx fall through to fstatat.
    if (errno != ENOSYS && errno != EPERM) return PosixError(path, errno);
#endif
    struct stat st;
    if (::fstatat(dirFd, name, &st, flags) != 0) return PosixError(path, errno);
    *isLink = S_ISLNK(st.st_mode);
    entry->isDirectory = S_ISDIR(st.st_mode);
    entry->size = entry->isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    entry->creationTime = st.st_mtime;
    return Status::OK();
}

// An entry of a listing: a symbolic link is described by its target where that can be reached
// (not a loop, not dangling), else by the link itself.
Status ExamineEntry(int dirFd, const char* name, const std::string& path, DirEntry* entry) {
    bool isLink = false;
    const Status own = StatEntry(dirFd, name, path, /*follow=*/false, &isLink, entry);
    if (!own.ok() || !isLink) return own;
    entry->isLink = true;
    DirEntry target = *entry;
    bool targetIsLink = false;
    if (StatEntry(dirFd, name, path, /*follow=*/true, &targetIsLink, &target).ok()) {
        *entry = target;
    }
    return Status::OK();
}

class PosixEnv final : public Env {
  public:
    explicit PosixEnv(PosixCalls calls) : m_calls(std::move(calls)) {}

    char PathSeparator() const override { return '/'; }
    bool NamesIgnoreCase() const override { return false; }

    Status OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        return OpenLocked(path, /*truncate=*/false, &m_calls, file);
    }

    Status CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        return OpenLocked(path, /*truncate=*/true, &m_calls, file);
    }

    Status OpenReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) override {
        int fd = -1;
        Status status = OpenRegular(path, O_RDONLY, &fd);
        if (!status.ok()) return status;
        file->reset(new PosixReadableFile(fd, path.str()));
        return Status::OK();
    }

    Status CreateMappedFile(const FilePath& path, uint64_t bytes, std::unique_ptr<MappedFile>* file,
                            char** region) override {
        EntryFolder folder;
        Status status = folder.Open(path);
        if (!status.ok()) return status;
        return CreatePosixMappedFile(folder.fd(), folder.name(), path.str(), bytes, file, region);
    }

    Status OpenMappedFile(const FilePath& path, std::unique_ptr<MappedFile>* file,
                          char** region) override {
        EntryFolder folder;
        Status status = folder.Open(path);
        if (!status.ok()) return status;
        return OpenPosixMappedFile(folder.fd(), folder.name(), path.str(), file, region);
    }

    Status RenameFile(const FilePath& from, const FilePath& to) override {
        EntryFolder source;
        EntryFolder target;
        Status status = source.Open(from);
        if (status.ok()) status = target.Open(to);
        if (!status.ok()) return status;
        const int64_t result =
            m_calls.renameNoReplace(source.fd(), source.name(), target.fd(), target.name());
        if (result >= 0) return Status::OK();
        const int error = static_cast<int>(-result);
        // ENOSYS: an old kernel; EINVAL: a file system without RENAME_NOREPLACE.
        if (error != ENOSYS && error != EINVAL) {
            return PosixError(error == EEXIST ? to.str() : from.str() + " -> " + to.str(), error);
        }
        return LinkRename(source, target, from, to);
    }

    Status AdoptStrayLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        int probe = -1;
        Status status = OpenRegular(path, O_RDONLY, &probe);
        if (!status.ok()) return status;
        PosixHeldFiles& table = PosixHeldFiles::OfProcess();
        // A lock a stopped thread holds is never released: then no handle is adopted.
        if (!table.Gate().try_lock_shared()) {
            ::close(probe);
            return Status::Error(StatusCode::kLocked, 0, path.str() + ": held files locked");
        }
        const int copy = table.CopyOfHolderOf(probe);
        ::close(probe);
        status = Status::Error(StatusCode::kNotFound, 0, path.str() + ": no holder");
        // Made inside the table's gate and handed out after it, as OpenLocked does.
        std::unique_ptr<WritableFile> adopted;
        if (copy >= 0) {
            try {
                adopted.reset(new PosixWritableFile(table, copy, path.str(), &m_calls));
                status = Status::OK();
            } catch (...) {
                ::close(copy);
                status =
                    Status::Error(StatusCode::kIOError, ENOMEM, path.str() + ": out of memory");
            }
        }
        table.Gate().unlock_shared();
        if (adopted) *file = std::move(adopted);
        return status;
    }

    Status RenameReplacing(const FilePath& from, const FilePath& to) override {
        EntryFolder source;
        EntryFolder target;
        Status status = source.Open(from);
        if (status.ok()) status = target.Open(to);
        if (!status.ok()) return status;
        if (::renameat(source.fd(), source.name(), target.fd(), target.name()) != 0) {
            return PosixError(from.str() + " -> " + to.str(), errno);
        }
        return Status::OK();
    }

    Status RemoveFile(const FilePath& path) override { return Unlink(path, 0); }

    Status CreateDir(const FilePath& path) override {
        EntryFolder folder;
        Status status = folder.Open(path);
        if (!status.ok()) return status;
        if (::mkdirat(folder.fd(), folder.name(), 0755) != 0) return PosixError(path.str(), errno);
        return Status::OK();
    }

    Status RemoveDir(const FilePath& path) override { return Unlink(path, AT_REMOVEDIR); }

    Status ListDir(const FilePath& dir, std::vector<DirEntry>* entries) override {
        entries->clear();
        EntryFolder folder;
        Status status = folder.Open(dir);
        if (!status.ok()) return status;
        const int fd = Retrying([&] {
            return ::openat(folder.fd(), folder.name(),
                            EntryFolder::kFolderFlags | (folder.beneath() ? O_NOFOLLOW : 0));
        });
        if (fd < 0) return EntryFolder::FolderError(folder.fd(), folder.name(), dir.str(), errno);
        DIR* stream = ::fdopendir(fd);
        if (stream == nullptr) {
            const int error = errno;
            ::close(fd);
            return PosixError(dir.str(), error);
        }
        std::unique_ptr<DIR, int (*)(DIR*)> guard(stream, &::closedir);

        const std::string& path = dir.str();
        const std::string prefix = path.empty() || path.back() == '/' ? path : path + '/';
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(stream);
            if (item == nullptr) {
                if (errno != 0) return PosixError(path, errno);
                break;
            }
            if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) {
                continue;
            }
            DirEntry entry;
            entry.name = item->d_name;
            // An entry that cannot be examined (removed meanwhile, no permission) is left out,
            // so it never keeps the others from being listed.
            if (!ExamineEntry(fd, item->d_name, prefix + entry.name, &entry).ok()) continue;
            entries->push_back(std::move(entry));
        }
        return Status::OK();
    }

    Status FreeBytes(const std::string& path, uint64_t* bytes) override {
        struct statvfs vfs;
        if (::statvfs(path.c_str(), &vfs) != 0) return PosixError(path, errno);
        *bytes = static_cast<uint64_t>(vfs.f_bfree) * static_cast<uint64_t>(vfs.f_frsize);
        return Status::OK();
    }

    WallTime Now() override {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        WallTime now;
        now.seconds = static_cast<int64_t>(ts.tv_sec);
        now.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
        return now;
    }

    Status ToLocal(int64_t seconds, LocalTime* local) override {
        const time_t t = static_cast<time_t>(seconds);
        if (static_cast<int64_t>(t) != seconds) {
            return Status::Error(StatusCode::kInvalid, EOVERFLOW, "local time: out of range");
        }
        tm parts{};
        if (::localtime_r(&t, &parts) == nullptr) {
            return Status::Error(StatusCode::kInvalid, errno, "local time: cannot convert");
        }
        *local = LocalTimeFromTm(parts);
        return Status::OK();
    }

    Status FromLocal(const LocalTime& local, int64_t* seconds) override {
        tm parts = TmFromLocalTime(local);
        // -1 is also a valid moment; a conversion that succeeded sets tm_wday.
        parts.tm_wday = -1;
        const time_t t = ::mktime(&parts);
        if (t == static_cast<time_t>(-1) && parts.tm_wday == -1) {
            return Status::Error(StatusCode::kInvalid, EOVERFLOW, "local time: cannot convert");
        }
        *seconds = static_cast<int64_t>(t);
        return Status::OK();
    }

    uint64_t LocalTimeRules() override { return 0; }
    std::unique_ptr<TimedEvent> NewTimedEvent() override {
        return std::make_unique<SteadyClockEvent>();
    }

    Status ExecutablePath(std::string* path) override {
        std::string buffer(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink("/proc/self/exe", &buffer[0], buffer.size());
            if (n < 0) return PosixError("/proc/self/exe", errno);
            if (static_cast<size_t>(n) < buffer.size()) {
                buffer.resize(static_cast<size_t>(n));
                *path = std::move(buffer);
                return Status::OK();
            }
            buffer.resize(buffer.size() * 2);  // possibly cut off: try a larger buffer
        }
    }

    uint32_t ProcessId() override { return static_cast<uint32_t>(::getpid()); }
    bool ProcessRuns(uint32_t process) override {
        // Signal 0 checks only; EPERM: it runs, as another user's.
        return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
    }

  private:
    // unlinkat with `flags` (0: a file, which a link is itself; AT_REMOVEDIR: a folder).
    static Status Unlink(const FilePath& path, int flags) {
        EntryFolder folder;
        Status status = folder.Open(path);
        if (!status.ok()) return status;
        if (::unlinkat(folder.fd(), folder.name(), flags) != 0) {
            return PosixError(path.str(), errno);
        }
        return Status::OK();
    }

    const PosixCalls m_calls;
};

}  // namespace

PosixCalls RealPosixCalls() {
    PosixCalls calls;
    calls.write = [](int fd, const void* data, size_t n) -> int64_t {
        const ssize_t written = ::write(fd, data, n);
        return written < 0 ? -static_cast<int64_t>(errno) : static_cast<int64_t>(written);
    };
    calls.renameNoReplace = [](int fromDir, const char* from, int toDir,
                               const char* to) -> int64_t {
#ifdef SYS_renameat2
        if (::syscall(SYS_renameat2, fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
        return -static_cast<int64_t>(errno);
#else
        (void)fromDir;
        (void)from;
        (void)toDir;
        (void)to;
        return -ENOSYS;
#endif
    };
    return calls;
}

std::unique_ptr<Env> NewPosixEnv(PosixCalls calls) {
    return std::unique_ptr<Env>(new PosixEnv(std::move(calls)));
}

Env* Env::Default() {
    // Never destroyed: storages may still use it while other statics are torn down.
    // The table of held files first: its fork handlers are registered before those of
    // whatever uses the Env (the library instance's), so a fork takes its lock after theirs,
    // and a child's later handlers find it free again.
    static Env* const env = (PosixHeldFiles::OfProcess(), new PosixEnv(RealPosixCalls()));
    return env;
}

}  // namespace Pellix
