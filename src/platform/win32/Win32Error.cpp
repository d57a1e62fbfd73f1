// Win32Error: the Win32 error codes mapped once to Status.
#include "platform/win32/Win32Error.h"

namespace Pellix {

namespace {

StatusCode CodeOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:  // a file where a folder was named
            return StatusCode::kNotFound;
        case ERROR_CANT_RESOLVE_FILENAME:  // links that lead on for ever
            return StatusCode::kIsLink;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return StatusCode::kExists;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return StatusCode::kLocked;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return StatusCode::kNoSpace;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return StatusCode::kInvalid;
        default:
            return StatusCode::kIOError;
    }
}

}  // namespace

Status Win32Error(const std::string& context, DWORD error) {
    return Status::Error(CodeOf(error), static_cast<int>(error), context);
}

Status LastWin32Error(const std::string& context) { return Win32Error(context, GetLastError()); }

}  // namespace Pellix
