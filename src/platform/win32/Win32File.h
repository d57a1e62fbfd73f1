// Win32File: the Env's file objects over a Win32 file handle.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Env.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

// The line files this process holds open for writing, by path. At the end of a process whose
// other threads were stopped, a file one of them held is read and written through its handle
// rather than opened again: under Wine an open then fails an assertion when a stopped thread
// was receiving a descriptor from the server, and that handle's descriptor is known already.
class HeldLineFiles {
  public:
    // False when there is no memory to track it (the file is then only not found at the end).
    bool Add(HANDLE handle, const std::string& path) noexcept;
    void Remove(HANDLE handle) noexcept;
    // The handle that holds the line file at `path`; INVALID_HANDLE_VALUE when none does, or
    // when the table's lock is held (by a stopped thread, for ever). REQUIRES: no other
    // thread runs.
    HANDLE HolderAtProcessEnd(const std::string& path);

  private:
    std::mutex m_Mutex;
    std::vector<std::pair<HANDLE, std::string>> m_Files;  // guarded by m_Mutex
};

// A file open for writing at its end. Owns the handle unless it borrows it; not safe for two
// threads at once.
class Win32WritableFile final : public WritableFile {
  public:
    // REQUIRES: `handle` is open for writing and positioned at the end of the file. With
    // `held`, the file is tracked there while its handle is open.
    Win32WritableFile(HANDLE handle, std::string path, HeldLineFiles* held = nullptr);
    // Writes through a handle another file object owns and never closes it.
    static std::unique_ptr<Win32WritableFile> Borrowing(HANDLE handle, std::string path);
    ~Win32WritableFile() override;
    Win32WritableFile(const Win32WritableFile&) = delete;
    Win32WritableFile& operator=(const Win32WritableFile&) = delete;

    Status Append(const char* data, size_t n) override;
    Status Length(uint64_t* length) override;
    Status Identity(FileIdentity* identity) override;
    Status Truncate(uint64_t length) override;
    Status ReadAt(uint64_t offset, size_t n, std::string* out) override;
    Status Sync() override;
    Status Close() override;

  private:
    Status Closed() const;

    HANDLE m_hFile;  // INVALID_HANDLE_VALUE once closed
    std::string m_sPath;
    HeldLineFiles* m_pHeld;
    bool m_bBorrowed = false;
};

// A file open for reading. Owns the handle unless `borrowed` (a writer's handle, which it
// leaves positioned at the end); not safe for two threads at once.
class Win32ReadableFile final : public ReadableFile {
  public:
    Win32ReadableFile(HANDLE handle, std::string path, bool borrowed = false);
    ~Win32ReadableFile() override;
    Win32ReadableFile(const Win32ReadableFile&) = delete;
    Win32ReadableFile& operator=(const Win32ReadableFile&) = delete;

    Status Length(uint64_t* length) override;
    Status Identity(FileIdentity* identity) override;
    Status ReadAt(uint64_t offset, size_t n, std::string* out) override;

  private:
    HANDLE m_hFile;
    std::string m_sPath;
    bool m_bBorrowed;
};

}  // namespace Pellix
