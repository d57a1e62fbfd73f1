// Win32Env: the Env on the Win32 kernel services, with ANSI paths.
//
// The part of a path after its root is never taken through a reparse point: every folder of it
// is held open as it stands (FILE_FLAG_OPEN_REPARSE_POINT), checked to be a folder and no
// reparse point, and kept without sharing deletion until the operation is done, so that none
// can be renamed or swapped for a link meanwhile; files there are opened as they stand as well,
// and refused when they are links. Every file is opened only when it is a disk file, so a pipe
// or a device at a file's name never makes a read or a write wait.
#include <memory>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "platform/ExitMemory.h"
#include "platform/SteadyClockEvent.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32File.h"
#include "platform/win32/Win32MappedFile.h"
#include "platform/win32/Win32Time.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

namespace {

// Handle values are multiples of 4 handed out from the lowest free one: a search for handles
// ends after this many values in a row that are none.
constexpr uintptr_t kHandleValuesPastTheLast = 4 * 1024;

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// A copy of a handle of this process, other than `except`, open for writing on the file
// `target`; null when there is none.
HANDLE CopyOfAWriterOf(const BY_HANDLE_FILE_INFORMATION& target, HANDLE except) {
    uintptr_t last = 0;
    for (uintptr_t value = 4; value - last <= kHandleValuesPastTheLast; value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags)) continue;
        last = value;
        BY_HANDLE_FILE_INFORMATION info;
        if (handle == except || !GetFileInformationByHandle(handle, &info) ||
            !SameFile(info, target)) {
            continue;
        }
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            continue;
        }
        // A write of nothing tells a writer from a reader.
        DWORD written = 0;
        if (WriteFile(copy, "", 0, &written, nullptr)) return copy;
        CloseHandle(copy);
    }
    return nullptr;
}

// GetModuleFileNameA's customary buffer; longer paths are read with kLongPath.
constexpr DWORD kModulePath = 260;
constexpr DWORD kLongPath = 32768;

SECURITY_ATTRIBUTES NotInherited() {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = FALSE;
    return security;
}

// Whether attributes found for an entry make it a link: a reparse point that names another
// file (a symbolic link, a junction), or any reparse point that is a folder. Wine reports a
// Unix link to a folder as a folder and reparse point with no tag.
bool IsLink(DWORD attributes, DWORD reparseTag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || IsReparseTagNameSurrogate(reparseTag);
}

// The folders of the part of a path after its root, held while one operation runs, from the
// top down: each opened as it stands, found to be a folder and no link, and held without
// sharing deletion, so that it can be neither renamed nor removed, nor a link put in its place.
class HeldFolders {
  public:
    HeldFolders() = default;
    ~HeldFolders() {
        for (HANDLE handle : m_Handles) CloseHandle(handle);
    }
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;

    // Holds the folders before the entry `path` names, and with `entry` the entry too (a folder
    // to list), besides those held already. Nothing is held for a path trusted whole.
    Status Hold(const FilePath& path, bool entry) {
        const std::string& full = path.str();
        std::vector<size_t> ends;  // where each component after the root ends in `full`
        for (size_t at = path.Root().size(); at < full.size();) {
            size_t end = full.find_first_of("\\/", at);
            if (end == std::string::npos) end = full.size();
            if (end > at) ends.push_back(end);
            at = end + 1;
        }
        m_bBeneath = !ends.empty();
        if (!entry && !ends.empty()) ends.pop_back();
        for (size_t end : ends) {
            Status status = HoldFolder(full.substr(0, end));
            if (!status.ok()) return status;
        }
        return Status::OK();
    }

    // The entry of the path held last lies after its root: it is opened as it stands.
    bool beneath() const { return m_bBeneath; }

  private:
    Status HoldFolder(const std::string& folder) {
        SECURITY_ATTRIBUTES security = NotInherited();
        HANDLE handle = CreateFileA(
            folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return LastWin32Error(folder);
        m_Handles.push_back(handle);
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof(tag))) {
            return LastWin32Error(folder);
        }
        if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return Win32Error(folder, ERROR_DIRECTORY);
        }
        // Wine shows a Unix link to a folder only in the attributes found by name; held as it
        // is, the name still names the folder the handle holds.
        const DWORD byName = GetFileAttributesA(folder.c_str());
        if (IsLink(tag.FileAttributes, tag.ReparseTag) ||
            (byName != INVALID_FILE_ATTRIBUTES && IsLink(byName, 0))) {
            return Status::Error(StatusCode::kIsLink, 0, folder);
        }
        return Status::OK();
    }

    std::vector<HANDLE> m_Handles;
    bool m_bBeneath = false;
};

// Opens the entry `path` names, sharing only `share` with other handles, with a handle that
// child processes do not inherit; refuses anything but a disk file, and after the root a link.
// REQUIRES: `folders` holds the folders of `path`.
Status OpenFile(const FilePath& path, const HeldFolders& folders, DWORD access, DWORD share,
                DWORD disposition, HANDLE* handle) {
    SECURITY_ATTRIBUTES security = NotInherited();
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (folders.beneath() ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    *handle =
        CreateFileA(path.str().c_str(), access, share, &security, disposition, flags, nullptr);
    if (*handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder cannot be opened as a file: access is denied.
        const DWORD attributes = GetFileAttributesA(path.str().c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return Status::Error(StatusCode::kNotAFile, static_cast<int>(error), path.str());
        }
        return Win32Error(path.str(), error);
    }
    Status status;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileType(*handle) != FILE_TYPE_DISK) {
        status = Status::Error(StatusCode::kNotAFile, 0, path.str());
    } else if (!GetFileInformationByHandleEx(*handle, FileAttributeTagInfo, &tag, sizeof(tag))) {
        status = LastWin32Error(path.str());
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status = Status::Error(StatusCode::kNotAFile, 0, path.str());
    } else if (folders.beneath() && IsLink(tag.FileAttributes, tag.ReparseTag)) {
        status = Status::Error(StatusCode::kIsLink, 0, path.str());
    }
    if (!status.ok()) {
        CloseHandle(*handle);
        *handle = INVALID_HANDLE_VALUE;
    }
    return status;
}

std::string JoinPattern(const std::string& dir) {
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + "*";
    return dir + "\\*";
}

class Win32Env final : public Env {
  public:
    char PathSeparator() const override { return '\\'; }
    bool NamesIgnoreCase() const override { return true; }

    Status OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        // OPEN_ALWAYS opens or creates in one call and never empties the day's file. Readers
        // (a shipper tailing the file) may hold it meanwhile; a second writer may not, and a
        // reader that does not share writing keeps the open from succeeding.
        if (ProcessEndBegun() && HolderAtProcessEnd(path, file)) return Status::OK();
        HeldFolders folders;
        Status status = folders.Hold(path, /*entry=*/false);
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (status.ok()) {
            status = OpenFile(path, folders, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              OPEN_ALWAYS, &handle);
        }
        if (!status.ok()) return status;
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(handle, zero, nullptr, FILE_END)) {
            status = LastWin32Error(path.str());
            CloseHandle(handle);
            return status;
        }
        // Tracked once its descriptor is known (the position was set through it); not at the
        // end, when the table's lock may be a stopped thread's.
        *file = std::make_unique<Win32WritableFile>(handle, path.str(),
                                                    ProcessEndBegun() ? nullptr : &m_LineFiles);
        return Status::OK();
    }

    Status CreateOrTruncate(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        // Opened first and emptied once it is known to be a file of its own, never a link's
        // target; sharing nothing, so a file another handle holds is never emptied.
        HeldFolders folders;
        Status status = folders.Hold(path, /*entry=*/false);
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (status.ok()) {
            status = OpenFile(path, folders, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, &handle);
        }
        if (!status.ok()) return status;
        if (!SetEndOfFile(handle)) {
            status = LastWin32Error(path.str());
            CloseHandle(handle);
            return status;
        }
        *file = std::make_unique<Win32WritableFile>(handle, path.str());
        return Status::OK();
    }

    Status OpenReadable(const FilePath& path, std::unique_ptr<ReadableFile>* file) override {
        if (ProcessEndBegun()) {
            const HANDLE holder = m_LineFiles.HolderAtProcessEnd(path.str());
            if (holder != INVALID_HANDLE_VALUE) {
                *file = std::make_unique<Win32ReadableFile>(holder, path.str(), true);
                return Status::OK();
            }
        }
        // Sharing delete too, so that a read never keeps a roll-over from renaming the file.
        HeldFolders folders;
        Status status = folders.Hold(path, /*entry=*/false);
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (status.ok()) {
            status = OpenFile(path, folders, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              &handle);
        }
        if (!status.ok()) return status;
        *file = std::make_unique<Win32ReadableFile>(handle, path.str());
        return Status::OK();
    }

    Status CreateMappedFile(const FilePath& path, uint64_t bytes, std::unique_ptr<MappedFile>* file,
                            char** region) override {
        HeldFolders folders;
        Status status = folders.Hold(path, /*entry=*/false);
        if (!status.ok()) return status;
        return CreateWin32MappedFile(path.str(), bytes, file, region);
    }

    Status OpenMappedFile(const FilePath& path, std::unique_ptr<MappedFile>* file,
                          char** region) override {
        HeldFolders folders;
        Status status = folders.Hold(path, /*entry=*/false);
        if (!status.ok()) return status;
        return OpenWin32MappedFile(path.str(), file, region);
    }

    Status RenameFile(const FilePath& from, const FilePath& to) override {
        HeldFolders folders;
        Status status = folders.Hold(from, /*entry=*/false);
        if (status.ok()) status = folders.Hold(to, /*entry=*/false);
        if (!status.ok()) return status;
        // MoveFileA never replaces an existing target: it fails with ERROR_ALREADY_EXISTS. A
        // link is moved itself.
        if (!MoveFileA(from.str().c_str(), to.str().c_str())) {
            return LastWin32Error(from.str() + " -> " + to.str());
        }
        return Status::OK();
    }

    Status AdoptStrayLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        if (HolderAtProcessEnd(path, file)) return Status::OK();
        // The file's identity, through a handle that asks for no access: no sharing mode
        // refuses it. Opened as the line file is, so a link at its name is refused.
        HeldFolders folders;
        Status status = folders.Hold(path, /*entry=*/false);
        HANDLE probe = INVALID_HANDLE_VALUE;
        if (status.ok()) {
            status =
                OpenFile(path, folders, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         OPEN_EXISTING, &probe);
        }
        if (!status.ok()) return status;
        BY_HANDLE_FILE_INFORMATION target;
        HANDLE copy = nullptr;
        if (GetFileInformationByHandle(probe, &target)) copy = CopyOfAWriterOf(target, probe);
        CloseHandle(probe);
        if (copy == nullptr) {
            return Win32Error(path.str() + ": no handle to adopt", ERROR_FILE_NOT_FOUND);
        }
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(copy, zero, nullptr, FILE_END)) {
            status = LastWin32Error(path.str());
            CloseHandle(copy);
            return status;
        }
        *file = std::make_unique<Win32WritableFile>(copy, path.str());
        return Status::OK();
    }

    Status RenameReplacing(const FilePath& from, const FilePath& to) override {
        HeldFolders folders;
        Status status = folders.Hold(from, /*entry=*/false);
        if (status.ok()) status = folders.Hold(to, /*entry=*/false);
        if (!status.ok()) return status;
        if (!MoveFileExA(from.str().c_str(), to.str().c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return LastWin32Error(from.str() + " -> " + to.str());
        }
        return Status::OK();
    }

    Status RemoveFile(const FilePath& path) override {
        HeldFolders folders;
        Status status = folders.Hold(path, /*entry=*/false);
        if (!status.ok()) return status;
        // DeleteFileA removes a link itself, not its target.
        if (!DeleteFileA(path.str().c_str())) return LastWin32Error(path.str());
        return Status::OK();
    }

    Status CreateDir(const FilePath& path) override {
        HeldFolders folders;
        Status status = folders.Hold(path, /*entry=*/false);
        if (!status.ok()) return status;
        if (!CreateDirectoryA(path.str().c_str(), nullptr)) return LastWin32Error(path.str());
        return Status::OK();
    }

    Status RemoveDir(const FilePath& path) override {
        HeldFolders folders;
        Status status = folders.Hold(path, /*entry=*/false);
        if (!status.ok()) return status;
        // RemoveDirectoryA removes a link to a folder itself, never what lies behind it.
        if (!RemoveDirectoryA(path.str().c_str())) return LastWin32Error(path.str());
        return Status::OK();
    }

    Status ListDir(const FilePath& dir, std::vector<DirEntry>* entries) override {
        entries->clear();
        HeldFolders folders;
        Status held = folders.Hold(dir, /*entry=*/true);
        if (!held.ok()) return held;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(JoinPattern(dir.str()).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // An existing folder without even "." and ".." (a volume's root) has no match.
            if (error == ERROR_FILE_NOT_FOUND) return Status::OK();
            return Win32Error(dir.str(), error);
        }
        Status status;
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            DirEntry entry;
            entry.name = name;
            entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // Other reparse points that are files (deduplicated or cloud files) are ordinary
            // files here.
            entry.isLink = IsLink(data.dwFileAttributes, data.dwReserved0);
            entry.creationTime = FileTimeToUnixSeconds(data.ftCreationTime);
            entry.size = entry.isDirectory ? 0
                                           : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                                 data.nFileSizeLow;
            entries->push_back(std::move(entry));
        } while (FindNextFileA(find, &data));
        const DWORD error = GetLastError();
        if (error != ERROR_NO_MORE_FILES) status = Win32Error(dir.str(), error);
        FindClose(find);
        return status;
    }

    Status FreeBytes(const std::string& path, uint64_t* bytes) override {
        ULARGE_INTEGER available, total, totalFree;
        if (!GetDiskFreeSpaceExA(path.c_str(), &available, &total, &totalFree)) {
            return LastWin32Error(path);
        }
        *bytes = totalFree.QuadPart;
        return Status::OK();
    }

    WallTime Now() override { return CurrentWallTime(); }

    Status ToLocal(int64_t seconds, LocalTime* local) override {
        if (ProcessEndBegun()) return m_Zone.ToLocal(seconds, local);
        const Status status = SecondsToLocal(seconds, local);
        if (status.ok()) m_Zone.Remember(seconds, *local);
        return status;
    }

    Status FromLocal(const LocalTime& local, int64_t* seconds) override {
        if (ProcessEndBegun()) return m_Zone.FromLocal(local, seconds);
        return LocalToSeconds(local, seconds);
    }

    uint64_t LocalTimeRules() override { return 0; }
    std::unique_ptr<TimedEvent> NewTimedEvent() override {
        return std::make_unique<SteadyClockEvent>();
    }

    Status ExecutablePath(std::string* path) override {
        std::vector<char> buffer(kModulePath);
        DWORD n = GetModuleFileNameA(nullptr, buffer.data(), kModulePath);
        if (n == kModulePath) {
            // Cut off: a cut path would name the wrong storage, so read it whole.
            buffer.resize(kLongPath);
            n = GetModuleFileNameA(nullptr, buffer.data(), kLongPath);
            if (n == kLongPath) return Win32Error("executable path", ERROR_INSUFFICIENT_BUFFER);
        }
        if (n == 0) return LastWin32Error("executable path");
        path->assign(buffer.data(), n);
        return Status::OK();
    }

    uint32_t ProcessId() override { return static_cast<uint32_t>(GetCurrentProcessId()); }
    bool ProcessRuns(uint32_t process) override {
        HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
        // No such process; any other failure (access denied) leaves it running.
        if (handle == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
        const bool runs = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
        CloseHandle(handle);
        return runs;
    }

  private:
    // Whether a line file of this process holds `path`; then `file` writes through its handle
    // at the file's end.
    bool HolderAtProcessEnd(const FilePath& path, std::unique_ptr<WritableFile>* file) {
        const HANDLE holder = m_LineFiles.HolderAtProcessEnd(path.str());
        LARGE_INTEGER zero{};
        if (holder == INVALID_HANDLE_VALUE || !SetFilePointerEx(holder, zero, nullptr, FILE_END)) {
            return false;
        }
        *file = Win32WritableFile::Borrowing(holder, path.str());
        return true;
    }

    HeldLineFiles m_LineFiles;
    // The local-time conversion once the end of the process stopped the other threads.
    RememberedZone m_Zone;
};

}  // namespace

Env* Env::Default() {
    // Never destroyed: threads may still use it while the process ends.
    static Env* const env = new Win32Env;
    return env;
}

}  // namespace Pellix
