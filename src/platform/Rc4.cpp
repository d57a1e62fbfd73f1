// Rc4: key schedule and output generation.
#include "platform/Rc4.h"

#include <utility>

namespace Pellix {

Rc4::Rc4(const uint8_t* key, size_t keyLength) {
    for (int i = 0; i < 256; ++i) m_State[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + m_State[i] + key[i % keyLength]);
        std::swap(m_State[i], m_State[j]);
    }
}

void Rc4::Process(uint8_t* data, size_t n) {
    uint8_t i = m_nI, j = m_nJ;
    for (size_t k = 0; k < n; ++k) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + m_State[i]);
        std::swap(m_State[i], m_State[j]);
        data[k] ^= m_State[static_cast<uint8_t>(m_State[i] + m_State[j])];
    }
    m_nI = i;
    m_nJ = j;
}

}  // namespace Pellix
