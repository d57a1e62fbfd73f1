// Win32File: appends, length, truncation and reads over Win32 file handles.
#include "platform/win32/Win32File.h"

#include <algorithm>
#include <utility>

#include "platform/ExitMemory.h"
#include "platform/win32/Win32Error.h"

namespace Pellix {

namespace {

// WriteFile and ReadFile take 32-bit counts; larger requests go in pieces of this size.
constexpr size_t kMaxIo = size_t{1} << 30;

Status FileLength(HANDLE handle, const std::string& path, uint64_t* length) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size)) return LastWin32Error(path);
    *length = static_cast<uint64_t>(size.QuadPart);
    return Status::OK();
}

Status IdentityOf(HANDLE handle, const std::string& path, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return LastWin32Error(path);
    identity->volume = info.dwVolumeSerialNumber;
    identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return Status::OK();
}

// Reads up to n bytes at `offset` into *out, fewer at the end, without a file position of its
// own: the handle's position moves.
Status ReadFrom(HANDLE handle, const std::string& path, uint64_t offset, size_t n,
                std::string* out) {
    out->resize(n);
    size_t got = 0;
    while (got < n) {
        OVERLAPPED at{};
        const uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD read = 0;
        const DWORD want = static_cast<DWORD>(std::min(n - got, kMaxIo));
        if (!ReadFile(handle, &(*out)[got], want, &read, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            out->clear();
            return Win32Error(path, error);
        }
        if (read == 0) break;  // end of file
        got += read;
    }
    out->resize(got);
    return Status::OK();
}

}  // namespace

bool HeldLineFiles::Add(HANDLE handle, const std::string& path) noexcept {
    try {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Files.emplace_back(handle, path);
        return true;
    } catch (...) {
        return false;
    }
}

void HeldLineFiles::Remove(HANDLE handle) noexcept {
    // At the end a stopped thread may hold the lock for ever; then no lookup finds the
    // entry left behind either, as none can take the lock.
    std::unique_lock<std::mutex> lock(m_Mutex, std::defer_lock);
    if (ProcessEndBegun()) {
        if (!lock.try_lock()) return;
    } else {
        lock.lock();
    }
    for (auto held = m_Files.begin(); held != m_Files.end(); ++held) {
        if (held->first != handle) continue;
        m_Files.erase(held);
        return;
    }
}

HANDLE HeldLineFiles::HolderAtProcessEnd(const std::string& path) {
    std::unique_lock<std::mutex> lock(m_Mutex, std::try_to_lock);
    if (!lock.owns_lock()) return INVALID_HANDLE_VALUE;
    for (const auto& held : m_Files) {
        if (held.second == path) return held.first;
    }
    return INVALID_HANDLE_VALUE;
}

Win32WritableFile::Win32WritableFile(HANDLE handle, std::string path, HeldLineFiles* held)
    : m_hFile(handle), m_sPath(std::move(path)), m_pHeld(held) {
    if (m_pHeld != nullptr && !m_pHeld->Add(m_hFile, m_sPath)) m_pHeld = nullptr;
}

std::unique_ptr<Win32WritableFile> Win32WritableFile::Borrowing(HANDLE handle, std::string path) {
    auto file = std::make_unique<Win32WritableFile>(handle, std::move(path));
    file->m_bBorrowed = true;
    return file;
}

Win32WritableFile::~Win32WritableFile() {
    if (m_hFile != INVALID_HANDLE_VALUE) (void)Close();
}

Status Win32WritableFile::Closed() const {
    return Win32Error(m_sPath + " (closed)", ERROR_INVALID_HANDLE);
}

Status Win32WritableFile::Append(const char* data, size_t n) {
    if (m_hFile == INVALID_HANDLE_VALUE) return Closed();
    while (n > 0) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min(n, kMaxIo));
        if (!WriteFile(m_hFile, data, want, &written, nullptr)) return LastWin32Error(m_sPath);
        // A synchronous WriteFile that reports success without progress would loop forever.
        if (written == 0) return Win32Error(m_sPath, ERROR_WRITE_FAULT);
        data += written;
        n -= written;
    }
    return Status::OK();
}

Status Win32WritableFile::Length(uint64_t* length) {
    if (m_hFile == INVALID_HANDLE_VALUE) return Closed();
    return FileLength(m_hFile, m_sPath, length);
}

Status Win32WritableFile::Identity(FileIdentity* identity) {
    if (m_hFile == INVALID_HANDLE_VALUE) return Closed();
    return IdentityOf(m_hFile, m_sPath, identity);
}

Status Win32WritableFile::Truncate(uint64_t length) {
    if (m_hFile == INVALID_HANDLE_VALUE) return Closed();
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(m_hFile, position, nullptr, FILE_BEGIN) || !SetEndOfFile(m_hFile)) {
        return LastWin32Error(m_sPath);
    }
    return Status::OK();
}

Status Win32WritableFile::ReadAt(uint64_t offset, size_t n, std::string* out) {
    if (m_hFile == INVALID_HANDLE_VALUE) return Closed();
    const Status status = ReadFrom(m_hFile, m_sPath, offset, n, out);
    // Appends go on at the end, wherever the read left the position.
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(m_hFile, zero, nullptr, FILE_END) && status.ok()) {
        return LastWin32Error(m_sPath);
    }
    return status;
}

Status Win32WritableFile::Sync() {
    if (m_hFile == INVALID_HANDLE_VALUE) return Closed();
    if (!FlushFileBuffers(m_hFile)) return LastWin32Error(m_sPath);
    return Status::OK();
}

Status Win32WritableFile::Close() {
    if (m_hFile == INVALID_HANDLE_VALUE) return Closed();
    // Untracked before it is closed: the end of a process never writes through a handle a
    // stopped thread had closed (its value may name another object by then).
    if (m_pHeld != nullptr) m_pHeld->Remove(m_hFile);
    // The handle is forgotten only once it is closed: a thread stopped inside CloseHandle
    // leaves it known, so whoever finds the file afterwards learns from the handle itself
    // whether it is still open.
    const BOOL closed = m_bBorrowed || CloseHandle(m_hFile);
    const Status status = closed ? Status::OK() : LastWin32Error(m_sPath);
    m_hFile = INVALID_HANDLE_VALUE;
    return status;
}

Win32ReadableFile::Win32ReadableFile(HANDLE handle, std::string path, bool borrowed)
    : m_hFile(handle), m_sPath(std::move(path)), m_bBorrowed(borrowed) {}

Win32ReadableFile::~Win32ReadableFile() {
    if (!m_bBorrowed) CloseHandle(m_hFile);
}

Status Win32ReadableFile::Length(uint64_t* length) { return FileLength(m_hFile, m_sPath, length); }

Status Win32ReadableFile::Identity(FileIdentity* identity) {
    return IdentityOf(m_hFile, m_sPath, identity);
}

Status Win32ReadableFile::ReadAt(uint64_t offset, size_t n, std::string* out) {
    const Status status = ReadFrom(m_hFile, m_sPath, offset, n, out);
    if (!m_bBorrowed) return status;
    // The writer that owns the handle appends wherever the read left the position.
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(m_hFile, zero, nullptr, FILE_END) && status.ok()) {
        return LastWin32Error(m_sPath);
    }
    return status;
}

}  // namespace Pellix
