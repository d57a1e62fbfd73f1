// Status: the one failure report of every platform operation.
#pragma once

#include <string>
#include <utility>

namespace Pellix {

// What went wrong, independent of the operating system.
enum class StatusCode {
    kOk = 0,
    kNotFound,  // the file or folder does not exist
    kExists,    // the target of a create or rename exists already
    kLocked,    // another handle holds the file with exclusive sharing
    kNoSpace,   // the volume is full
    kIsLink,    // a symbolic link (or junction) stands where none is followed
    kNotAFile,  // the name holds no regular file: a folder, a FIFO, a device, a socket
    kInvalid,   // the arguments cannot be honoured (a time that does not convert, ...)
    kIOError,   // any other failure of the system call
};

// Cheap on success (no allocation); on failure it carries the system's own error code and the
// path or operation as context. Never thrown.
class [[nodiscard]] Status {
  public:
    Status() = default;
    static Status OK() { return Status(); }
    static Status Error(StatusCode code, int systemError, std::string context) {
        return Status(code, systemError, std::move(context));
    }

    bool ok() const { return m_eCode == StatusCode::kOk; }
    StatusCode code() const { return m_eCode; }
    // errno on POSIX, GetLastError() on Windows; 0 for failures made up by a test double.
    int systemError() const { return m_nSystemError; }
    const std::string& context() const { return m_sContext; }
    // The failure as text: Reason(), then the context.
    std::string ToString() const;
    // The failure without its context: what went wrong and the system's code, no path.
    std::string Reason() const;

  private:
    Status(StatusCode code, int systemError, std::string context)
        : m_eCode(code), m_nSystemError(systemError), m_sContext(std::move(context)) {}

    StatusCode m_eCode = StatusCode::kOk;
    int m_nSystemError = 0;
    std::string m_sContext;
};

}  // namespace Pellix
