// PosixMappedFile: a file held with flock(LOCK_EX | LOCK_NB) and mapped with MAP_SHARED.
//
// Space is reserved with posix_fallocate before a byte is mapped, so that a store into the
// mapping never finds the disk full (which would be SIGBUS). Every mapping is marked
// MADV_DONTFORK: a child of a fork has none of it, so it can never write into the parent's
// file.
#include "platform/posix/PosixMappedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <utility>
#include <vector>

#include "platform/posix/PosixEnv.h"
#include "platform/posix/PosixReleases.h"

namespace Pellix {

namespace {

bool FitsOffset(uint64_t value) {
    return value <= static_cast<uint64_t>(std::numeric_limits<off_t>::max()) &&
           value <= std::numeric_limits<size_t>::max();
}

// Maps [offset, offset + bytes) of `fd`, kept from children of a fork.
Status Map(int fd, const std::string& path, uint64_t offset, uint64_t bytes, char** region) {
    void* const address = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                                 MAP_SHARED, fd, static_cast<off_t>(offset));
    if (address == MAP_FAILED) return PosixError(path + ": mmap", errno);
    // Without it a child would share the parent's pages; a failure here changes nothing else.
    (void)::madvise(address, static_cast<size_t>(bytes), MADV_DONTFORK);
    *region = static_cast<char*>(address);
    return Status::OK();
}

// Reserves [offset, offset + bytes) on disk; on failure the file keeps its length `offset`.
Status Reserve(int fd, const std::string& path, uint64_t offset, uint64_t bytes) {
    int error;
    do {
        error = ::posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(bytes));
    } while (error == EINTR);
    if (error == 0) return Status::OK();
    // A reservation that failed partway may have moved the end.
    (void)Retrying([&] { return ::ftruncate(fd, static_cast<off_t>(offset)); });
    return PosixError(path + ": reserving space", error);
}

// Whether `name` in `dirFd` still names the file open at `fd` (a process that found the file
// empty and unheld before this one held it may have removed it).
bool IsNamed(int fd, int dirFd, const char* name) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A copy of the folder descriptor `dirFd` (AT_FDCWD stays itself), for removing the entry
// later relative to the same folder; -1 when it cannot be had.
int KeepFolder(int dirFd) {
    if (dirFd == AT_FDCWD) return AT_FDCWD;
    return ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
}

class PosixMappedFile final : public MappedFile {
  public:
    PosixMappedFile(int fd, int dirFd, std::string name, std::string path, uint64_t length,
                    PosixReleases* releases)
        : m_pReleases(releases),
          m_hFd(fd),
          m_hDir(KeepFolder(dirFd)),
          m_sName(std::move(name)),
          m_sPath(std::move(path)),
          m_nLength(length) {}
    ~PosixMappedFile() override { Release(); }
    PosixMappedFile(const PosixMappedFile&) = delete;
    PosixMappedFile& operator=(const PosixMappedFile&) = delete;

    uint64_t Length() const override { return m_nLength; }

    Status Grow(uint64_t bytes, char** region) override {
        if (m_hFd < 0) return Status::Error(StatusCode::kIOError, EBADF, m_sPath + ": closed");
        if (bytes == 0 || bytes % Env::kMapGranule != 0 || m_nLength % Env::kMapGranule != 0 ||
            !FitsOffset(m_nLength + bytes)) {
            return Status::Error(StatusCode::kInvalid, EINVAL, m_sPath + ": growth");
        }
        m_Regions.reserve(m_Regions.size() + 1);
        Status status = Reserve(m_hFd, m_sPath, m_nLength, bytes);
        if (!status.ok()) return status;
        status = Map(m_hFd, m_sPath, m_nLength, bytes, region);
        if (!status.ok()) {
            (void)Retrying([&] { return ::ftruncate(m_hFd, static_cast<off_t>(m_nLength)); });
            return status;
        }
        m_Regions.push_back(Region{*region, bytes});
        m_nLength += bytes;
        return Status::OK();
    }

    bool StillNamed() override {
        return m_hFd >= 0 && m_hDir != -1 && IsNamed(m_hFd, m_hDir, m_sName.c_str());
    }

    Status Remove() override {
        Status status;
        if (m_hDir == -1) {
            status = Status::Error(StatusCode::kIOError, EBADF, m_sPath + ": folder not kept");
        } else if (::unlinkat(m_hDir, m_sName.c_str(), 0) != 0) {
            status = PosixError(m_sPath, errno);
        }
        // Without its name the file is nobody's: its pages may go after the call returns.
        if (status.ok() && m_pReleases != nullptr) {
            m_pReleases->Hand(TakeRelease());
        } else {
            Release();
        }
        return status;
    }

    void CloseAfterFork() override {
        // The child has none of the mappings (MADV_DONTFORK): only its copies of the
        // descriptors are its own.
        m_Regions.clear();
        if (m_hFd >= 0) ::close(m_hFd);
        m_hFd = -1;
        CloseFolder();
    }

    // Takes `region` (the first mapping) into the object's care.
    void Adopt(char* region, uint64_t bytes) {
        if (region != nullptr) m_Regions.push_back(Region{region, bytes});
    }

  private:
    using Region = PosixReleases::Region;

    // What the object holds, which it holds no longer afterwards.
    PosixReleases::Release TakeRelease() {
        PosixReleases::Release release;
        release.regions.swap(m_Regions);
        release.fd = m_hFd;
        release.dirFd = m_hDir;
        m_hFd = -1;
        m_hDir = -1;
        return release;
    }
    void Release() { PosixReleases::ReleaseNow(TakeRelease()); }
    void CloseFolder() {
        if (m_hDir >= 0) ::close(m_hDir);
        m_hDir = -1;
    }

    PosixReleases* const m_pReleases;  // where a removed file's release goes; null: made at once
    int m_hFd;                         // -1 once released
    int m_hDir;  // the folder holding the file (AT_FDCWD, or -1 once released)
    const std::string m_sName;
    const std::string m_sPath;
    uint64_t m_nLength;
    std::vector<Region> m_Regions;
};

// Holds `fd` exclusively; kLocked when another handle holds the file.
Status Hold(int fd, const std::string& path) {
    if (Retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return Status::OK();
    const int error = errno;
    if (error == EWOULDBLOCK) {
        return Status::Error(StatusCode::kLocked, error, path + ": held by another process");
    }
    return PosixError(path, error);
}

}  // namespace

Status CreatePosixMappedFile(int dirFd, const char* name, const std::string& path, uint64_t bytes,
                             PosixReleases* releases, std::unique_ptr<MappedFile>* file,
                             char** region) {
    if (bytes == 0 || bytes % Env::kMapGranule != 0 || !FitsOffset(bytes)) {
        return Status::Error(StatusCode::kInvalid, EINVAL, path + ": size");
    }
    // O_EXCL never follows a link at the name, nor opens anything that is there already.
    const int fd = Retrying([&] {
        return ::openat(dirFd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    });
    if (fd < 0) return PosixError(path, errno);
    const auto fail = [&](Status status) {
        ::close(fd);
        return status;
    };
    Status status = Hold(fd, path);
    // Held by another process meanwhile, or removed by one: the name is taken, as if it were.
    if (status.code() == StatusCode::kLocked || (status.ok() && !IsNamed(fd, dirFd, name))) {
        return fail(Status::Error(StatusCode::kExists, EEXIST, path + ": taken meanwhile"));
    }
    if (!status.ok()) return fail(status);
    status = Reserve(fd, path, 0, bytes);
    if (status.ok()) status = Map(fd, path, 0, bytes, region);
    if (!status.ok()) {
        (void)::unlinkat(dirFd, name, 0);
        return fail(status);
    }
    auto mapped = std::make_unique<PosixMappedFile>(fd, dirFd, name, path, bytes, releases);
    mapped->Adopt(*region, bytes);
    *file = std::move(mapped);
    return Status::OK();
}

Status OpenPosixMappedFile(int dirFd, const char* name, const std::string& path,
                           PosixReleases* releases, std::unique_ptr<MappedFile>* file,
                           char** region) {
    // Without waiting, and never through a link: whatever is at the name, only a regular file
    // is kept.
    const int fd = Retrying(
        [&] { return ::openat(dirFd, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); });
    if (fd < 0) return PosixError(path, errno);
    const auto fail = [&](Status status) {
        ::close(fd);
        return status;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(PosixError(path, errno));
    if (!S_ISREG(st.st_mode)) {
        return fail(Status::Error(StatusCode::kInvalid, 0, path + ": not a regular file"));
    }
    Status status = Hold(fd, path);
    if (!status.ok()) return fail(status);
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    if (!FitsOffset(length)) return fail(Status::Error(StatusCode::kInvalid, EFBIG, path));
    *region = nullptr;
    if (length > 0) {
        status = Map(fd, path, 0, length, region);
        if (!status.ok()) return fail(status);
    }
    auto mapped = std::make_unique<PosixMappedFile>(fd, dirFd, name, path, length, releases);
    mapped->Adopt(*region, length);
    *file = std::move(mapped);
    return Status::OK();
}

}  // namespace Pellix
