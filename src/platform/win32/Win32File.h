// Win32File: the Env's file objects over a Win32 file handle.
#pragma once

#include <string>

#include "platform/Env.h"
#include "platform/win32/WindowsInclude.h"

namespace Pellix {

// A file open for writing at its end. Owns the handle; not safe for two threads at once.
class Win32WritableFile final : public WritableFile {
  public:
    // REQUIRES: `handle` is open for writing and positioned at the end of the file.
    Win32WritableFile(HANDLE handle, std::string path);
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
};

// A file open for reading. Owns the handle; not safe for two threads at once.
class Win32ReadableFile final : public ReadableFile {
  public:
    Win32ReadableFile(HANDLE handle, std::string path);
    ~Win32ReadableFile() override;
    Win32ReadableFile(const Win32ReadableFile&) = delete;
    Win32ReadableFile& operator=(const Win32ReadableFile&) = delete;

    Status Length(uint64_t* length) override;
    Status Identity(FileIdentity* identity) override;
    Status ReadAt(uint64_t offset, size_t n, std::string* out) override;

  private:
    HANDLE m_hFile;
    std::string m_sPath;
};

}  // namespace Pellix
