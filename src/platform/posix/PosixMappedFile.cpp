// PosixMappedFile: a file held with flock(LOCK_EX | LOCK_NB) and mapped with MAP_SHARED.
//
// Space is reserved with posix_fallocate before a byte is mapped, so that a store into the
// mapping never finds the disk full (which would be SIGBUS); what a file grows by is then
// written with zeros, so that its pages are in the page cache before writers reach them. Every
// mapping is marked MADV_DONTFORK: a child of a fork has none of it, so it can never write into
// the parent's file.
#include "platform/posix/PosixMappedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/posix/PosixEnv.h"
#include "platform/posix/PosixHeldFiles.h"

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

// Writes zeros over [offset, offset + bytes), which reads as zeros already. A store into a
// mapped page that only posix_fallocate reserved makes the file system mark its block
// written, a fault of several microseconds; a page written here first takes a fraction of
// that, so the writers who fill the store's blocks meet no such faults. A failure leaves the
// pages to fault as they would without it.
void WriteZeros(int fd, uint64_t offset, uint64_t bytes) {
    static const char kZeroPage[4096] = {};
    constexpr size_t kPiecesPerCall = 64;
    iovec pieces[kPiecesPerCall];
    while (bytes > 0) {
        // Pieces of one zero page each, the last one cut to what is left.
        size_t count = 0;
        uint64_t left = bytes;
        while (count < kPiecesPerCall && left > 0) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(sizeof kZeroPage, left));
            pieces[count++] = iovec{const_cast<char*>(kZeroPage), piece};
            left -= piece;
        }
        const ssize_t written = Retrying([&] {
            return ::pwritev(fd, pieces, static_cast<int>(count), static_cast<off_t>(offset));
        });
        if (written <= 0) return;
        offset += static_cast<uint64_t>(written);
        bytes -= std::min(bytes, static_cast<uint64_t>(written));
    }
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
    // Takes `fd` and a copy of `dirFd`, and the first mapping `region` (null: none), into the
    // table's care. REQUIRES: the table's gate held shared.
    PosixMappedFile(PosixHeldFiles& table, int fd, int dirFd, std::string name, std::string path,
                    char* region, uint64_t length) PELLIX_REQUIRES_SHARED(table.Gate())
        : m_Table(table), m_sName(std::move(name)), m_sPath(std::move(path)), m_nLength(length) {
        m_Held.fd = fd;
        m_Held.dirFd = KeepFolder(dirFd);
        if (region != nullptr) m_Held.regions.push_back(Region{region, length});
        m_Table.Track(&m_Held);
    }
    ~PosixMappedFile() override {
        // The file stays for another holder: its hold ends before the call returns.
        SharedGateHold hold(m_Table.Gate());
        m_Table.Untrack(&m_Held);
        PosixHeldFiles::ReleaseNow(&m_Held);
    }
    PosixMappedFile(const PosixMappedFile&) = delete;
    PosixMappedFile& operator=(const PosixMappedFile&) = delete;

    uint64_t Length() const override { return m_nLength; }

    Status Grow(uint64_t bytes, char** region) override {
        SharedGateHold hold(m_Table.Gate());
        const int fd = m_Held.fd;
        if (fd < 0) return Status::Error(StatusCode::kIOError, EBADF, m_sPath + ": closed");
        if (bytes == 0 || bytes % Env::kMapGranule != 0 || m_nLength % Env::kMapGranule != 0 ||
            !FitsOffset(m_nLength + bytes)) {
            return Status::Error(StatusCode::kInvalid, EINVAL, m_sPath + ": growth");
        }
        m_Table.ReserveRegion(&m_Held);
        Status status = Reserve(fd, m_sPath, m_nLength, bytes);
        if (!status.ok()) return status;
        // A file that grows is being filled: the zeros pay. One as it was made may never hold
        // more than a few lines, so its untouched pages stay out of memory.
        WriteZeros(fd, m_nLength, bytes);
        status = Map(fd, m_sPath, m_nLength, bytes, region);
        if (!status.ok()) {
            (void)Retrying([&] { return ::ftruncate(fd, static_cast<off_t>(m_nLength)); });
            return status;
        }
        m_Table.AddRegion(&m_Held, Region{*region, bytes});
        m_nLength += bytes;
        return Status::OK();
    }

    bool StillNamed() override {
        SharedGateHold hold(m_Table.Gate());
        return m_Held.fd >= 0 && m_Held.dirFd != -1 &&
               IsNamed(m_Held.fd, m_Held.dirFd, m_sName.c_str());
    }

    Status Remove() override {
        Status status;
        {
            SharedGateHold hold(m_Table.Gate());
            if (m_Held.dirFd == -1) {
                status = Status::Error(StatusCode::kIOError, EBADF, m_sPath + ": folder not kept");
            } else if (::unlinkat(m_Held.dirFd, m_sName.c_str(), 0) != 0) {
                status = PosixError(m_sPath, errno);
            }
            if (!status.ok()) {
                m_Table.Untrack(&m_Held);
                PosixHeldFiles::ReleaseNow(&m_Held);
                return status;
            }
        }
        // Without its name the file is nobody's: its pages may go after the call returns.
        m_Table.ReleaseLater(&m_Held);
        return status;
    }

  private:
    using Region = PosixHeldFiles::Region;

    PosixHeldFiles& m_Table;
    // The descriptor (-1 once released), the folder holding the file (AT_FDCWD, or -1 once
    // released) and the regions; changed only inside the table's gate, the regions of a
    // tracked handle under the table's lock too.
    PosixHeldFiles::Handles m_Held;
    const std::string m_sName;
    const std::string m_sPath;
    uint64_t m_nLength;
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

// Makes the object over what the open made, into the empty `file`; on failure (no memory)
// unmaps and closes it.
Status Track(PosixHeldFiles& table, int fd, int dirFd, const char* name, const std::string& path,
             char* region, uint64_t length, std::unique_ptr<MappedFile>* file)
    PELLIX_REQUIRES_SHARED(table.Gate()) {
    try {
        file->reset(new PosixMappedFile(table, fd, dirFd, name, path, region, length));
        return Status::OK();
    } catch (...) {
        if (region != nullptr) (void)::munmap(region, static_cast<size_t>(length));
        ::close(fd);
        return Status::Error(StatusCode::kIOError, ENOMEM, path + ": out of memory");
    }
}

Status CreateTracked(int dirFd, const char* name, const std::string& path, uint64_t bytes,
                     std::unique_ptr<MappedFile>* file, char** region) {
    if (bytes == 0 || bytes % Env::kMapGranule != 0 || !FitsOffset(bytes)) {
        return Status::Error(StatusCode::kInvalid, EINVAL, path + ": size");
    }
    PosixHeldFiles& table = PosixHeldFiles::OfProcess();
    // From the open to the tracking, so no child of fork has a copy that it would not close.
    SharedGateHold hold(table.Gate());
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
    status = Track(table, fd, dirFd, name, path, *region, bytes, file);
    if (!status.ok()) (void)::unlinkat(dirFd, name, 0);
    return status;
}

Status OpenTracked(int dirFd, const char* name, const std::string& path,
                   std::unique_ptr<MappedFile>* file, char** region) {
    PosixHeldFiles& table = PosixHeldFiles::OfProcess();
    SharedGateHold hold(table.Gate());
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
    return Track(table, fd, dirFd, name, path, *region, length, file);
}

}  // namespace

// Made inside the table's gate and handed out after it: what *file held before is closed
// inside the gate too, which is not passed twice at once.
Status CreatePosixMappedFile(int dirFd, const char* name, const std::string& path, uint64_t bytes,
                             std::unique_ptr<MappedFile>* file, char** region) {
    std::unique_ptr<MappedFile> made;
    const Status status = CreateTracked(dirFd, name, path, bytes, &made, region);
    if (status.ok()) *file = std::move(made);
    return status;
}

Status OpenPosixMappedFile(int dirFd, const char* name, const std::string& path,
                           std::unique_ptr<MappedFile>* file, char** region) {
    std::unique_ptr<MappedFile> opened;
    const Status status = OpenTracked(dirFd, name, path, &opened, region);
    if (status.ok()) *file = std::move(opened);
    return status;
}

}  // namespace Pellix
