// FreeSpaceEnv: an Env whose free-space answer the test sets.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/testing/EnvWrapper.h"

namespace Pellix {

// Answers the wrapped Env's free space until told otherwise. All methods are safe to call from
// several threads at once.
class FreeSpaceEnv : public EnvWrapper {
  public:
    // Wraps `target`, which must outlive this object.
    explicit FreeSpaceEnv(Env* target = Env::Default()) : EnvWrapper(target) {}

    // A fixed answer, a failure with `code`, or the wrapped Env's answer again.
    void SetFreeBytes(uint64_t bytes);
    void SetFreeBytesFails(StatusCode code = StatusCode::kIOError);
    void UseRealFreeBytes();

    Status FreeBytes(const std::string& path, uint64_t* bytes) override;

  private:
    enum class Mode { kReal, kValue, kFails };

    std::mutex m_Mutex;
    // Guarded by m_Mutex.
    Mode m_eMode = Mode::kReal;
    uint64_t m_nBytes = 0;
    StatusCode m_eCode = StatusCode::kIOError;
};

}  // namespace Pellix
