// CMessageCipher: encryption of single texts under the library's pass phrase setting.
//
// Holds the pass phrase (a GUID-form setting, never written anywhere) and converts texts
// through the engine with the working key derived from it. The working key, and the engine's
// prepared key object made from it, are derived once per pass-phrase value and reused until
// the setting changes; every byte produced is the same as deriving them anew on each call.
//
// Thread behaviour: every method may be called from any thread at once; SetPassPhrase may run
// concurrently with encryption (a call uses either the old or the new value). The conversions
// take no lock: the setting is an immutable state object published through an atomic pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pellix/CString.h>

#include "crypto/CEncryptEngine.h"
#include "platform/Mutex.h"

namespace Pellix {

constexpr const char* kDefaultPassPhrase = "3A7D21C0-9B1E-4c2a-A6D3-70E815B2F4D9";

// True for 36 characters in GUID form: 8-4-4-4-12 hexadecimal digits (either case) joined by
// hyphens.
bool IsGuidForm(const char* text);

class CMessageCipher {
  public:
    // `engine` must outlive the cipher.
    explicit CMessageCipher(const CEncryptEngine& engine);
    ~CMessageCipher();
    CMessageCipher(const CMessageCipher&) = delete;
    CMessageCipher& operator=(const CMessageCipher&) = delete;

    // Stores the pass phrase when IsGuidForm; returns false and keeps the old value otherwise.
    bool SetPassPhrase(const char* passPhrase) PELLIX_EXCLUDES(m_Mutex);

    // 1 and the cipher text of `plain` in `cipher`; 0 (cipher unchanged) for an empty text,
    // an engine without context, or any negative status on the way.
    int EncryptMessage(const CString& plain, CString& cipher) const;
    int DecryptMessage(const CString& cipher, CString& plain) const;
    // EncryptMessage of the `length` bytes at `plain` into the caller's buffer, for the record
    // writer: the number of characters of the cipher text written to `out` (no terminating
    // zero), the same text as EncryptMessage gives; 0 where EncryptMessage gives 0. `room`
    // must hold CipherTextLength(length) characters. Takes no heap once the working key is
    // derived, unless the provider cannot duplicate keys.
    size_t EncryptLine(const char* plain, size_t length, char* out, size_t room) const;
    // The engine's Decrypt of one stored line with the current working key (for the
    // sequence-number recovery); the engine's status.
    int32_t DecryptLine(const char* cipherText, CString& plain) const;
    // The working key of the current pass phrase, or a negative status.
    int32_t WorkingKey(CString& workingKey) const;

  private:
    struct Derived;
    struct State;

    // The working key of `state`, derived on first use and kept with it; null and a negative
    // status in `status` while it cannot be derived (no context yet, provider failure).
    const Derived* DerivedOf(const State& state, int32_t* status) const;
    // DerivedOf's derivation, for a state that has none yet.
    const Derived* Derive(const State& state, int32_t* status) const;

    const CEncryptEngine& m_Engine;
    Mutex m_Mutex;
    // One state per pass-phrase value ever set, kept until destruction so that a conversion
    // still using a replaced state never sees it freed; a value set again reuses its state.
    std::vector<std::unique_ptr<State>> m_States PELLIX_GUARDED_BY(m_Mutex);
    std::atomic<const State*> m_pCurrent{nullptr};  // never null after construction
};

}  // namespace Pellix
