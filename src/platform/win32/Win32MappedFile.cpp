// Win32MappedFile: a file opened without sharing, mapped through one file-mapping object per
// region.
//
// Space is reserved by writing zeros before a byte is mapped: the allocation call
// (SetFileInformationByHandle with FileAllocationInfo) is not honoured everywhere (Wine leaves
// the file sparse), and a mapped page of a sparse file that the disk has no room for fails
// when it is written back. The pages written into a view are in the file whenever the process
// ends, TerminateProcess too.
#include "platform/win32/Win32MappedFile.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/win32/Win32Error.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

namespace {

// Zeros are written in pieces of this size.
constexpr DWORD kZeroPiece = 64 * 1024;

LARGE_INTEGER Large(uint64_t value) {
    LARGE_INTEGER large;
    large.QuadPart = static_cast<LONGLONG>(value);
    return large;
}

// Cuts the file back to `length`, also its file pointer.
void CutBack(HANDLE file, uint64_t length) {
    if (SetFilePointerEx(file, Large(length), nullptr, FILE_BEGIN)) (void)SetEndOfFile(file);
}

// Appends `bytes` zeros at `offset`, the file's end; on failure the file keeps its length.
Status WriteZeros(HANDLE file, const std::string& path, uint64_t offset, uint64_t bytes) {
    if (!SetFilePointerEx(file, Large(offset), nullptr, FILE_BEGIN)) return LastWin32Error(path);
    const std::vector<char> zeros(kZeroPiece, 0);
    for (uint64_t left = bytes; left > 0;) {
        const DWORD want = static_cast<DWORD>(std::min<uint64_t>(left, kZeroPiece));
        DWORD written = 0;
        if (!WriteFile(file, zeros.data(), want, &written, nullptr) || written == 0) {
            const Status status = LastWin32Error(path + ": reserving space");
            CutBack(file, offset);
            return status;
        }
        left -= written;
    }
    return Status::OK();
}

// Maps [offset, offset + bytes) of a file whose length is `length`, through a mapping object of
// that length.
Status Map(HANDLE file, const std::string& path, uint64_t length, uint64_t offset, uint64_t bytes,
           HANDLE* mapping, char** region) {
    *mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(length >> 32),
                                  static_cast<DWORD>(length & 0xFFFFFFFFu), nullptr);
    if (*mapping == nullptr) return LastWin32Error(path + ": mapping");
    void* const view =
        MapViewOfFile(*mapping, FILE_MAP_WRITE, static_cast<DWORD>(offset >> 32),
                      static_cast<DWORD>(offset & 0xFFFFFFFFu), static_cast<SIZE_T>(bytes));
    if (view == nullptr) {
        const Status status = LastWin32Error(path + ": view");
        CloseHandle(*mapping);
        *mapping = nullptr;
        return status;
    }
    *region = static_cast<char*>(view);
    return Status::OK();
}

class Win32MappedFile final : public MappedFile {
  public:
    Win32MappedFile(HANDLE file, std::string path, uint64_t length)
        : m_hFile(file), m_sPath(std::move(path)), m_nLength(length) {}
    ~Win32MappedFile() override { Release(); }
    Win32MappedFile(const Win32MappedFile&) = delete;
    Win32MappedFile& operator=(const Win32MappedFile&) = delete;

    uint64_t Length() const override { return m_nLength; }

    Status Grow(uint64_t bytes, char** region) override {
        if (m_hFile == INVALID_HANDLE_VALUE) return Win32Error(m_sPath, ERROR_INVALID_HANDLE);
        const uint64_t length = m_nLength + bytes;
        if (bytes == 0 || bytes % Env::kMapGranule != 0 || m_nLength % Env::kMapGranule != 0 ||
            length > static_cast<uint64_t>(SIZE_MAX)) {
            return Win32Error(m_sPath + ": growth", ERROR_INVALID_PARAMETER);
        }
        m_Regions.reserve(m_Regions.size() + 1);
        Status status = WriteZeros(m_hFile, m_sPath, m_nLength, bytes);
        if (!status.ok()) return status;
        HANDLE mapping = nullptr;
        status = Map(m_hFile, m_sPath, length, m_nLength, bytes, &mapping, region);
        if (!status.ok()) {
            CutBack(m_hFile, m_nLength);
            return status;
        }
        m_Regions.push_back(Region{mapping, *region});
        m_nLength = length;
        return Status::OK();
    }

    bool StillNamed() override {
        if (m_hFile == INVALID_HANDLE_VALUE) return false;
        // A handle that asks for no access: no sharing mode refuses it.
        HANDLE probe =
            CreateFileA(m_sPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION named, held;
        const bool same = GetFileInformationByHandle(probe, &named) &&
                          GetFileInformationByHandle(m_hFile, &held) &&
                          named.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
                          named.nFileIndexHigh == held.nFileIndexHigh &&
                          named.nFileIndexLow == held.nFileIndexLow;
        CloseHandle(probe);
        return same;
    }

    Status Remove() override {
        // A file held without sharing cannot be removed: closed first.
        Release();
        if (!DeleteFileA(m_sPath.c_str())) return LastWin32Error(m_sPath);
        return Status::OK();
    }

    void Adopt(HANDLE mapping, char* region) {
        if (mapping != nullptr) m_Regions.push_back(Region{mapping, region});
    }

  private:
    struct Region {
        HANDLE mapping;
        char* view;
    };

    void Release() {
        for (const Region& region : m_Regions) {
            UnmapViewOfFile(region.view);
            CloseHandle(region.mapping);
        }
        m_Regions.clear();
        if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }

    HANDLE m_hFile;  // INVALID_HANDLE_VALUE once released
    const std::string m_sPath;
    uint64_t m_nLength;
    std::vector<Region> m_Regions;
};

// Opens `path` for reading and writing, sharing only `share` (never reading or writing), and
// without inheritance.
HANDLE OpenHeld(const std::string& path, DWORD share, DWORD disposition, DWORD flags) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    security.bInheritHandle = FALSE;
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, &security, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

}  // namespace

Status CreateWin32MappedFile(const std::string& path, uint64_t bytes,
                             std::unique_ptr<MappedFile>* file, char** region) {
    if (bytes == 0 || bytes % Env::kMapGranule != 0 || bytes > static_cast<uint64_t>(SIZE_MAX)) {
        return Win32Error(path + ": size", ERROR_INVALID_PARAMETER);
    }
    // CREATE_NEW fails on anything at the name, a link included.
    HANDLE handle = OpenHeld(path, 0, CREATE_NEW, 0);
    if (handle == INVALID_HANDLE_VALUE) return LastWin32Error(path);
    Status status = WriteZeros(handle, path, 0, bytes);
    HANDLE mapping = nullptr;
    if (status.ok()) status = Map(handle, path, bytes, 0, bytes, &mapping, region);
    if (!status.ok()) {
        CloseHandle(handle);
        (void)DeleteFileA(path.c_str());
        return status;
    }
    auto mapped = std::make_unique<Win32MappedFile>(handle, path, bytes);
    mapped->Adopt(mapping, *region);
    *file = std::move(mapped);
    return Status::OK();
}

Status OpenWin32MappedFile(const std::string& path, std::unique_ptr<MappedFile>* file,
                           char** region) {
    // The entry itself, never what a reparse point at the name leads to.
    HANDLE handle = OpenHeld(path, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return LastWin32Error(path);
    const auto fail = [&](Status status) {
        CloseHandle(handle);
        return status;
    };
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return fail(LastWin32Error(path));
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return fail(Win32Error(path + ": not a regular file", ERROR_INVALID_PARAMETER));
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) return fail(LastWin32Error(path));
    const uint64_t length = static_cast<uint64_t>(size.QuadPart);
    if (length > static_cast<uint64_t>(SIZE_MAX)) {
        return fail(Win32Error(path + ": too large", ERROR_INVALID_PARAMETER));
    }
    *region = nullptr;
    HANDLE mapping = nullptr;
    if (length > 0) {
        const Status status = Map(handle, path, length, 0, length, &mapping, region);
        if (!status.ok()) return fail(status);
    }
    auto mapped = std::make_unique<Win32MappedFile>(handle, path, length);
    mapped->Adopt(mapping, *region);
    *file = std::move(mapped);
    return Status::OK();
}

}  // namespace Pellix
