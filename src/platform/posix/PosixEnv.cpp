// PosixEnv: the Env of Linux and other POSIX systems.
//
// Every descriptor is opened with O_CLOEXEC, so child processes inherit none. Line files are
// held with flock(LOCK_EX | LOCK_NB) while open, the POSIX form of exclusive sharing. Renames
// never replace an existing target.
#include "platform/posix/PosixEnv.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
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
#include <utility>
#include <vector>

#include "platform/CalendarFields.h"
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

class PosixWritableFile final : public WritableFile {
  public:
    PosixWritableFile(int fd, std::string path, const PosixCalls* calls)
        : m_hFd(fd), m_sPath(std::move(path)), m_pCalls(calls) {}
    ~PosixWritableFile() override {
        if (m_hFd >= 0) ::close(m_hFd);
    }

    Status Append(const char* data, size_t n) override {
        if (m_hFd < 0) return ClosedError(m_sPath);
        while (n > 0) {
            const int64_t written = m_pCalls->write(m_hFd, data, n);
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
        if (m_hFd < 0) return ClosedError(m_sPath);
        return FileLength(m_hFd, m_sPath, length);
    }

    Status Identity(FileIdentity* identity) override {
        if (m_hFd < 0) return ClosedError(m_sPath);
        return FileIdentityOf(m_hFd, m_sPath, identity);
    }

    // The descriptor is opened with O_APPEND, so later writes go to the new end by themselves.
    Status Truncate(uint64_t length) override {
        if (m_hFd < 0) return ClosedError(m_sPath);
        if (length > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
            return Status::Error(StatusCode::kInvalid, EINVAL, m_sPath + ": length too large");
        }
        while (::ftruncate(m_hFd, static_cast<off_t>(length)) != 0) {
            if (errno != EINTR) return PosixError(m_sPath, errno);
        }
        return Status::OK();
    }

    Status Sync() override {
        if (m_hFd < 0) return ClosedError(m_sPath);
        while (::fsync(m_hFd) != 0) {
            if (errno != EINTR) return PosixError(m_sPath, errno);
        }
        return Status::OK();
    }

    Status Close() override {
        if (m_hFd < 0) return ClosedError(m_sPath);
        const int fd = m_hFd;
        m_hFd = -1;
        // The descriptor is released even when close fails, so it is never retried.
        if (::close(fd) != 0 && errno != EINTR) return PosixError(m_sPath, errno);
        return Status::OK();
    }

  private:
    int m_hFd;  // -1 once closed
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
        out->clear();
        if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
            return Status::Error(StatusCode::kInvalid, EINVAL, m_sPath + ": offset too large");
        }
        std::string buffer(n, '\0');
        size_t done = 0;
        while (done < n) {
            const ssize_t got =
                ::pread(m_hFd, &buffer[done], n - done, static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                return PosixError(m_sPath, errno);
            }
            if (got == 0) break;  // end of file
            done += static_cast<size_t>(got);
        }
        buffer.resize(done);
        *out = std::move(buffer);
        return Status::OK();
    }

  private:
    const int m_hFd;
    const std::string m_sPath;
};

// Opens `path` for appending and takes the exclusive lock; empties it afterwards when
// `truncate` is set, so a file held by another handle is never emptied.
Status OpenLocked(const std::string& path, bool truncate, const PosixCalls* calls,
                  std::unique_ptr<WritableFile>* file) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return PosixError(path, errno);

    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return Status::Error(StatusCode::kLocked, error, path + ": held by another handle");
        }
        return PosixError(path, error);
    }

    if (truncate) {
        int cut;
        do {
            cut = ::ftruncate(fd, 0);
        } while (cut != 0 && errno == EINTR);
        if (cut != 0) {
            const int error = errno;
            ::close(fd);
            return PosixError(path, error);
        }
    }
    file->reset(new PosixWritableFile(fd, path, calls));
    return Status::OK();
}

// Renames without replacing where renameat2 is not available: the link fails on an existing
// target, and the old name is removed only once the new one exists.
Status LinkRename(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        return PosixError(error == EEXIST ? to : from + " -> " + to, error);
    }
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return PosixError(from, error);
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

    Status OpenLineFile(const std::string& path, std::unique_ptr<WritableFile>* file) override {
        return OpenLocked(path, /*truncate=*/false, &m_calls, file);
    }

    Status CreateOrTruncate(const std::string& path, std::unique_ptr<WritableFile>* file) override {
        return OpenLocked(path, /*truncate=*/true, &m_calls, file);
    }

    Status OpenReadable(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return PosixError(path, errno);
        file->reset(new PosixReadableFile(fd, path));
        return Status::OK();
    }

    Status CreateMappedFile(const std::string& path, uint64_t bytes,
                            std::unique_ptr<MappedFile>* file, char** region) override {
        return CreatePosixMappedFile(path, bytes, file, region);
    }

    Status OpenMappedFile(const std::string& path, std::unique_ptr<MappedFile>* file,
                          char** region) override {
        return OpenPosixMappedFile(path, file, region);
    }

    Status RenameFile(const std::string& from, const std::string& to) override {
        const int64_t result = m_calls.renameNoReplace(from.c_str(), to.c_str());
        if (result >= 0) return Status::OK();
        const int error = static_cast<int>(-result);
        // ENOSYS: an old kernel; EINVAL: a file system without RENAME_NOREPLACE.
        if (error != ENOSYS && error != EINVAL) {
            return PosixError(error == EEXIST ? to : from + " -> " + to, error);
        }
        return LinkRename(from, to);
    }

    Status RenameReplacing(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return PosixError(from + " -> " + to, errno);
        return Status::OK();
    }

    Status RemoveFile(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) return PosixError(path, errno);
        return Status::OK();
    }

    Status CreateDir(const std::string& path) override {
        if (::mkdir(path.c_str(), 0755) != 0) return PosixError(path, errno);
        return Status::OK();
    }

    Status RemoveDir(const std::string& path) override {
        if (::rmdir(path.c_str()) != 0) return PosixError(path, errno);
        return Status::OK();
    }

    Status ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
        entries->clear();
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return PosixError(dir, errno);
        DIR* stream = ::fdopendir(fd);
        if (stream == nullptr) {
            const int error = errno;
            ::close(fd);
            return PosixError(dir, error);
        }
        std::unique_ptr<DIR, int (*)(DIR*)> guard(stream, &::closedir);

        const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + '/';
        for (;;) {
            errno = 0;
            const dirent* item = ::readdir(stream);
            if (item == nullptr) {
                if (errno != 0) return PosixError(dir, errno);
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

  private:
    const PosixCalls m_calls;
};

}  // namespace

PosixCalls RealPosixCalls() {
    PosixCalls calls;
    calls.write = [](int fd, const void* data, size_t n) -> int64_t {
        const ssize_t written = ::write(fd, data, n);
        return written < 0 ? -static_cast<int64_t>(errno) : static_cast<int64_t>(written);
    };
    calls.renameNoReplace = [](const char* from, const char* to) -> int64_t {
#ifdef SYS_renameat2
        if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
        return -static_cast<int64_t>(errno);
#else
        (void)from;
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
    static Env* const env = new PosixEnv(RealPosixCalls());
    return env;
}

}  // namespace Pellix
