// Md5: the MD5 message digest (RFC 1321), for the POSIX cipher provider.
//
// Portable and allocation-free; built on every platform so that its test suite runs on both.
// A value object: one instance per message, not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pellix {

class Md5 {
  public:
    static constexpr size_t kDigestSize = 16;

    Md5();

    // Adds n bytes of the message; may be called any number of times.
    void Update(const uint8_t* data, size_t n);
    // Pads the message and writes its digest. The object must not be updated afterwards.
    void Final(uint8_t digest[kDigestSize]);

  private:
    void Transform(const uint8_t block[64]);

    uint32_t m_nState[4];
    uint64_t m_nBytes = 0;  // message length so far
    uint8_t m_Buffer[64];   // holds m_nBytes % 64 bytes of an incomplete block
};

}  // namespace Pellix
