// Rc4: the RC4 stream cipher, for the POSIX cipher provider.
//
// The key schedule runs once in the constructor; a copy of the object is a copy of the key
// state, which is how the provider starts every final encryption from the fresh schedule.
// A value object: not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pellix {

class Rc4 {
  public:
    // REQUIRES: 1 <= keyLength <= 256.
    Rc4(const uint8_t* key, size_t keyLength);

    // XORs the next n bytes of the key stream into data, in place.
    void Process(uint8_t* data, size_t n);

  private:
    uint8_t m_State[256];
    uint8_t m_nI = 0;
    uint8_t m_nJ = 0;
};

}  // namespace Pellix
