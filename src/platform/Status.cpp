// Status: text form of a failure, for test messages.
#include "platform/Status.h"

namespace Pellix {

namespace {

const char* CodeName(StatusCode code) {
    switch (code) {
        case StatusCode::kOk:
            return "OK";
        case StatusCode::kNotFound:
            return "not found";
        case StatusCode::kExists:
            return "exists";
        case StatusCode::kLocked:
            return "locked";
        case StatusCode::kNoSpace:
            return "no space";
        case StatusCode::kIsLink:
            return "a symbolic link, not followed";
        case StatusCode::kNotAFile:
            return "not a regular file";
        case StatusCode::kInvalid:
            return "invalid";
        case StatusCode::kIOError:
            return "I/O error";
    }
    return "unknown";
}

}  // namespace

std::string Status::Reason() const {
    std::string text = CodeName(m_eCode);
    if (m_nSystemError != 0) text += " (" + std::to_string(m_nSystemError) + ")";
    return text;
}

std::string Status::ToString() const {
    if (ok()) return "OK";
    std::string text = Reason();
    if (!m_sContext.empty()) text += ": " + m_sContext;
    return text;
}

}  // namespace Pellix
