// CMessageCipher: encryption of single texts under the library's pass phrase setting.
//
// Holds the pass phrase (a GUID-form setting, never written anywhere) and converts texts
// through the engine with the working key derived from it. The working key is derived once
// per pass-phrase value and reused until the setting changes; every byte produced is the same
// as deriving it anew on each call.
//
// Thread behaviour: every method may be called from any thread at once; SetPassPhrase may run
// concurrently with encryption (a call uses either the old or the new value).
#pragma once

#include <pellix/CString.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "crypto/CEncryptEngine.h"

namespace Pellix {

constexpr const char* kDefaultPassPhrase = "3A7D21C0-9B1E-4c2a-A6D3-70E815B2F4D9";

// True for 36 characters in GUID form: 8-4-4-4-12 hexadecimal digits (either case) joined by
// hyphens.
bool IsGuidForm(const char* text);

class CMessageCipher {
public:
    // `engine` must outlive the cipher.
    explicit CMessageCipher(const CEncryptEngine& engine);

    // Stores the pass phrase when IsGuidForm; returns false and keeps the old value otherwise.
    bool SetPassPhrase(const char* passPhrase);

    // 1 and the cipher text of `plain` in `cipher`; 0 (cipher unchanged) for an empty text,
    // an engine without context, or any negative status on the way.
    int EncryptMessage(const CString& plain, CString& cipher) const;
    int DecryptMessage(const CString& cipher, CString& plain) const;
    // The engine's Decrypt of one stored line with the current working key (for the
    // sequence-number recovery); the engine's status.
    int32_t DecryptLine(const char* cipherText, CString& plain) const;
    // The working key of the current pass phrase, or a negative status.
    int32_t WorkingKey(CString& workingKey) const;

private:
    const CEncryptEngine& m_Engine;
    mutable std::mutex m_Mutex;  // guards the two members below
    std::string m_sPassPhrase;
    mutable std::string m_sWorkingKey;  // derived from m_sPassPhrase; empty until first use
};

}  // namespace Pellix
