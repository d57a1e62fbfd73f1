// FreeSpaceEnv: the set answer, a set failure, or the real answer.
#include "platform/testing/FreeSpaceEnv.h"

namespace Pellix {

// Answers free-space queries in one of three modes: a set number, a set error or the wrapped Env's
// answer. The setters switch the mode under the mutex that FreeBytes reads it under. The last
// setter called wins.
void FreeSpaceEnv::SetFreeBytes(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_eMode = Mode::kValue;
    m_nBytes = bytes;
}

void FreeSpaceEnv::SetFreeBytesFails(StatusCode code) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_eMode = Mode::kFails;
    m_eCode = code;
}

void FreeSpaceEnv::UseRealFreeBytes() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_eMode = Mode::kReal;
}

Status FreeSpaceEnv::FreeBytes(const std::string& path, uint64_t* bytes) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        switch (m_eMode) {
            case Mode::kValue:
                *bytes = m_nBytes;
                return Status::OK();
            case Mode::kFails:
                return Status::Error(m_eCode, 0, "free space set to fail: " + path);
            case Mode::kReal:
                break;
        }
    }
    // Reached only in real mode, with the lock released, so setters need not wait for the target.
    return target()->FreeBytes(path, bytes);
}

}  // namespace Pellix
