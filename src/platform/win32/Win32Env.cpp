// Win32Env: the Env on the Win32 kernel services, with ANSI paths.
#include <memory>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32File.h"
#include "platform/win32/Win32MappedFile.h"
#include "platform/win32/Win32Time.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

namespace {

// GetModuleFileNameA's customary buffer; longer paths are read with kLongPath.
constexpr DWORD kModulePath = 260;
constexpr DWORD kLongPath = 32768;

// Opens `path` sharing only `share` with other handles, with a handle that child processes do
// not inherit.
Status OpenShared(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                  HANDLE* handle) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = FALSE;
    *handle = CreateFileA(path.c_str(), access, share, &security, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*handle == INVALID_HANDLE_VALUE) return LastWin32Error(path);
    return Status::OK();
}

std::string JoinPattern(const std::string& dir) {
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + "*";
    return dir + "\\*";
}

class Win32Env final : public Env {
  public:
    char PathSeparator() const override { return '\\'; }
    bool NamesIgnoreCase() const override { return true; }

    Status OpenLineFile(const std::string& path, std::unique_ptr<WritableFile>* file) override {
        // OPEN_ALWAYS opens or creates in one call and never empties the day's file. Readers
        // (a shipper tailing the file) may hold it meanwhile; a second writer may not, and a
        // reader that does not share writing keeps the open from succeeding.
        HANDLE handle;
        Status status =
            OpenShared(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, &handle);
        if (!status.ok()) return status;
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(handle, zero, nullptr, FILE_END)) {
            status = LastWin32Error(path);
            CloseHandle(handle);
            return status;
        }
        *file = std::make_unique<Win32WritableFile>(handle, path);
        return Status::OK();
    }

    Status CreateOrTruncate(const std::string& path, std::unique_ptr<WritableFile>* file) override {
        HANDLE handle;
        Status status = OpenShared(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, &handle);
        if (!status.ok()) return status;
        *file = std::make_unique<Win32WritableFile>(handle, path);
        return Status::OK();
    }

    Status OpenReadable(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
        SECURITY_ATTRIBUTES security{};
        security.nLength = sizeof(security);
        security.bInheritHandle = FALSE;
        // Sharing delete too, so that a read never keeps a roll-over from renaming the file.
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &security, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return LastWin32Error(path);
        *file = std::make_unique<Win32ReadableFile>(handle, path);
        return Status::OK();
    }

    Status CreateMappedFile(const std::string& path, uint64_t bytes,
                            std::unique_ptr<MappedFile>* file, char** region) override {
        return CreateWin32MappedFile(path, bytes, file, region);
    }

    Status OpenMappedFile(const std::string& path, std::unique_ptr<MappedFile>* file,
                          char** region) override {
        return OpenWin32MappedFile(path, file, region);
    }

    Status RenameFile(const std::string& from, const std::string& to) override {
        // MoveFileA never replaces an existing target: it fails with ERROR_ALREADY_EXISTS.
        if (!MoveFileA(from.c_str(), to.c_str())) return LastWin32Error(from + " -> " + to);
        return Status::OK();
    }

    Status RenameReplacing(const std::string& from, const std::string& to) override {
        if (!MoveFileExA(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return LastWin32Error(from + " -> " + to);
        }
        return Status::OK();
    }

    Status RemoveFile(const std::string& path) override {
        if (!DeleteFileA(path.c_str())) return LastWin32Error(path);
        return Status::OK();
    }

    Status CreateDir(const std::string& path) override {
        if (!CreateDirectoryA(path.c_str(), nullptr)) return LastWin32Error(path);
        return Status::OK();
    }

    Status RemoveDir(const std::string& path) override {
        if (!RemoveDirectoryA(path.c_str())) return LastWin32Error(path);
        return Status::OK();
    }

    Status ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
        entries->clear();
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(JoinPattern(dir).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // An existing folder without even "." and ".." (a volume's root) has no match.
            if (error == ERROR_FILE_NOT_FOUND) return Status::OK();
            return Win32Error(dir, error);
        }
        Status status;
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            DirEntry entry;
            entry.name = name;
            entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // Other reparse points (deduplicated or cloud files) are ordinary files here.
            entry.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                            data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
            entry.creationTime = FileTimeToUnixSeconds(data.ftCreationTime);
            entry.size = entry.isDirectory ? 0
                                           : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                                 data.nFileSizeLow;
            entries->push_back(std::move(entry));
        } while (FindNextFileA(find, &data));
        const DWORD error = GetLastError();
        if (error != ERROR_NO_MORE_FILES) status = Win32Error(dir, error);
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
        return SecondsToLocal(seconds, local);
    }

    Status FromLocal(const LocalTime& local, int64_t* seconds) override {
        return LocalToSeconds(local, seconds);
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
};

}  // namespace

Env* Env::Default() {
    // Never destroyed: threads may still use it while the process ends.
    static Env* const env = new Win32Env;
    return env;
}

}  // namespace Pellix
