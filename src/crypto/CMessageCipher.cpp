// CMessageCipher: the pass-phrase setting and the conversion of single texts under the working
// key derived from it.
#include "crypto/CMessageCipher.h"

#include <new>
#include <utility>

namespace Pellix {

// The working key of one pass-phrase value and, when the provider can duplicate keys, the
// key object prepared from it. Immutable once published.
struct CMessageCipher::Derived {
    explicit Derived(const CEncryptEngine& engine) : engine(engine) {}
    ~Derived() { engine.ReleaseKey(hKey); }
    Derived(const Derived&) = delete;
    Derived& operator=(const Derived&) = delete;

    int32_t Encrypt(const char* plain, CString& cipher) const {
        return hKey != 0 ? engine.EncryptWithKey(hKey, plain, cipher)
                         : engine.Encrypt(sWorkingKey.c_str(), plain, cipher);
    }
    int32_t Decrypt(const char* cipher, CString& plain) const {
        return hKey != 0 ? engine.DecryptWithKey(hKey, cipher, plain)
                         : engine.Decrypt(sWorkingKey.c_str(), cipher, plain);
    }

    const CEncryptEngine& engine;
    std::string sWorkingKey;
    CryptoProvider::Handle hKey = 0;  // 0: each conversion derives its key from sWorkingKey
};

// One pass-phrase value. pDerived is filled once, by whichever thread derives it first.
struct CMessageCipher::State {
    explicit State(std::string passPhrase) : sPassPhrase(std::move(passPhrase)) {}
    ~State() { delete pDerived.load(); }

    const std::string sPassPhrase;
    mutable std::atomic<const Derived*> pDerived{nullptr};
};

bool IsGuidForm(const char* text) {
    if (text == nullptr) return false;
    for (int i = 0; i < 36; ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;  // also stops at the zero byte of a shorter text
        }
    }
    return text[36] == '\0';
}

CMessageCipher::CMessageCipher(const CEncryptEngine& engine) : m_Engine(engine) {
    m_States.push_back(std::make_unique<State>(kDefaultPassPhrase));
    m_pCurrent.store(m_States.back().get(), std::memory_order_release);
}

CMessageCipher::~CMessageCipher() = default;

bool CMessageCipher::SetPassPhrase(const char* passPhrase) {
    if (!IsGuidForm(passPhrase)) return false;
    try {
        MutexLock lock(m_Mutex);
        for (const auto& state : m_States) {
            if (state->sPassPhrase == passPhrase) {
                m_pCurrent.store(state.get(), std::memory_order_release);
                return true;
            }
        }
        m_States.push_back(std::make_unique<State>(passPhrase));
        m_pCurrent.store(m_States.back().get(), std::memory_order_release);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Inline: every record line asks, and only its first ever derives.
inline const CMessageCipher::Derived* CMessageCipher::DerivedOf(const State& state,
                                                                int32_t* status) const {
    const Derived* derived = state.pDerived.load(std::memory_order_acquire);
    if (derived != nullptr) {
        *status = kStatusOk;
        return derived;
    }
    return Derive(state, status);
}

const CMessageCipher::Derived* CMessageCipher::Derive(const State& state, int32_t* status) const {
    auto fresh = std::unique_ptr<Derived>(new (std::nothrow) Derived(m_Engine));
    if (fresh == nullptr) {
        *status = E_OUTOFMEMORY_STATUS;
        return nullptr;
    }
    CString workingKey;
    *status = m_Engine.DeriveWorkingKey(state.sPassPhrase.c_str(), workingKey);
    if (*status != kStatusOk) return nullptr;
    fresh->sWorkingKey.swap(workingKey.str());
    // Without a prepared key the working key still serves, with the same bytes.
    if (m_Engine.PrepareKey(fresh->sWorkingKey.c_str(), &fresh->hKey) != kStatusOk) fresh->hKey = 0;
    // Threads deriving at once compute the same key; the first to publish wins.
    const Derived* expected = nullptr;
    if (state.pDerived.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
        return fresh.release();
    }
    return expected;
}

int CMessageCipher::EncryptMessage(const CString& plain, CString& cipher) const {
    if (plain.IsEmpty() || !m_Engine.HasContext()) return 0;
    int32_t status = kStatusOk;
    const Derived* derived = DerivedOf(*m_pCurrent.load(std::memory_order_acquire), &status);
    if (derived == nullptr) return 0;
    status = derived->Encrypt(plain, cipher);
    return status < 0 ? 0 : 1;
}

size_t CMessageCipher::EncryptLine(const char* plain, size_t length, char* out, size_t room) const {
    if (length == 0 || !m_Engine.HasContext()) return 0;
    int32_t status = kStatusOk;
    const Derived* derived = DerivedOf(*m_pCurrent.load(std::memory_order_acquire), &status);
    if (derived == nullptr) return 0;
    size_t written = 0;
    // Without a prepared key each conversion derives its key from the working key.
    status = derived->hKey != 0
                 ? m_Engine.EncryptWithKeyInto(derived->hKey, plain, length, out, room, &written)
                 : m_Engine.EncryptInto(derived->sWorkingKey.c_str(), plain, length, out, room,
                                        &written);
    return status == kStatusOk ? written : 0;
}

int CMessageCipher::DecryptMessage(const CString& cipher, CString& plain) const {
    if (cipher.IsEmpty() || !m_Engine.HasContext()) return 0;
    int32_t status = kStatusOk;
    const Derived* derived = DerivedOf(*m_pCurrent.load(std::memory_order_acquire), &status);
    if (derived == nullptr) return 0;
    status = derived->Decrypt(cipher, plain);
    return status < 0 ? 0 : 1;
}

int32_t CMessageCipher::DecryptLine(const char* cipherText, CString& plain) const {
    int32_t status = kStatusOk;
    const Derived* derived = DerivedOf(*m_pCurrent.load(std::memory_order_acquire), &status);
    if (derived == nullptr) return status;
    return derived->Decrypt(cipherText, plain);
}

int32_t CMessageCipher::WorkingKey(CString& workingKey) const {
    int32_t status = kStatusOk;
    const Derived* derived = DerivedOf(*m_pCurrent.load(std::memory_order_acquire), &status);
    if (derived == nullptr) return status;
    try {
        workingKey = derived->sWorkingKey.c_str();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY_STATUS;
    }
    return kStatusOk;
}

}  // namespace Pellix
