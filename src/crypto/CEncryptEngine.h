// CEncryptEngine: the library's one contact with the cryptographic provider.
//
// Encrypt turns a text and a pass phrase into one line of Base64 cipher text (RC4 with a
// 40-bit key derived from the MD5 hash of the pass phrase, applied to the text and its zero
// byte); Decrypt turns such a line back. Results are HRESULT-like statuses: 0 success,
// negative failure. Output strings change only on success.
//
// Thread behaviour: AcquireContext is serialised by m_Mutex; Encrypt, Decrypt and
// DeriveWorkingKey take no lock and may run on any number of threads once the context is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <pellix/CString.h>

#include "platform/CryptoProvider.h"
#include "platform/Mutex.h"

namespace Pellix {

constexpr int32_t kStatusOk = 0;
constexpr int32_t E_FAIL_STATUS = static_cast<int32_t>(0x80004005u);
constexpr int32_t E_INVALIDARG_STATUS = static_cast<int32_t>(0x80070057u);
constexpr int32_t E_OUTOFMEMORY_STATUS = static_cast<int32_t>(0x8007000Eu);

// The number of characters of the cipher text of a text of `textLength` characters: its bytes
// and its zero byte in Base64.
constexpr size_t CipherTextLength(size_t textLength) { return (textLength + 3) / 3 * 4; }

// The status for a provider error code: codes that are already negative as 32-bit values
// (NTE_...) pass unchanged, plain Win32 codes take the HRESULT form 0x8007xxxx, and 0 (a
// failure without a code) becomes E_FAIL. Never 0 or positive.
int32_t StatusFromProviderError(uint32_t code);

class CEncryptEngine {
  public:
    // `provider` must outlive the engine; CryptoProvider::Default() when null.
    explicit CEncryptEngine(CryptoProvider* provider = nullptr);
    virtual ~CEncryptEngine();
    CEncryptEngine(const CEncryptEngine&) = delete;
    CEncryptEngine& operator=(const CEncryptEngine&) = delete;

    // Acquires the provider context once; a second call after success changes nothing and
    // returns 0. A failure gives the provider's error as a negative status. A mutex that
    // cannot be locked throws std::system_error, the only exception of the engine.
    int32_t AcquireContext() PELLIX_EXCLUDES(m_Mutex);
    bool HasContext() const { return m_hProv.load(std::memory_order_acquire) != 0; }

    // Cipher text of plainText under passPhrase. E_FAIL without context (tested first),
    // E_INVALIDARG for a null or empty argument.
    int32_t Encrypt(const char* passPhrase, const char* plainText, CString& cipherText) const;
    // The text back from cipherText: the decrypted bytes up to the first zero byte.
    int32_t Decrypt(const char* passPhrase, const char* cipherText, CString& plainText) const;
    // The 16-character working key derived from passPhrase (Encrypt of the pass phrase under
    // itself, reversed, encrypted again, reversed, its middle 16 characters).
    int32_t DeriveWorkingKey(const char* passPhrase, CString& workingKey) const;

    // A key derived from passPhrase once, for any number of conversions on any threads through
    // EncryptWithKey and DecryptWithKey, each of which works on its own duplicate. The caller
    // gives it back with ReleaseKey. When the provider cannot duplicate keys the status is
    // negative and `key` unchanged; Encrypt and Decrypt then serve instead.
    int32_t PrepareKey(const char* passPhrase, CryptoProvider::Handle* key) const;
    void ReleaseKey(CryptoProvider::Handle key) const;
    // Encrypt and Decrypt under a prepared key: the same texts and statuses as under the pass
    // phrase it was prepared from; E_INVALIDARG for a null key.
    int32_t EncryptWithKey(CryptoProvider::Handle key, const char* plainText,
                           CString& cipherText) const;
    int32_t DecryptWithKey(CryptoProvider::Handle key, const char* cipherText,
                           CString& plainText) const;
    // Encrypt and EncryptWithKey into the caller's buffer: the cipher text of the text at
    // plainText, `length` bytes cut at a zero byte among them, written to `out` without a
    // terminating zero and its length to *written. `room` must hold CipherTextLength of the
    // text's length. The same text as Encrypt; E_FAIL without context (tested first) or when
    // the provider fails, E_INVALIDARG for a null or empty pass phrase, a null key or pointer,
    // an empty text or too little room, and EncryptInto passes on DeriveKey's status. On
    // failure *written is unchanged and the content of `out` is undefined. EncryptWithKeyInto
    // takes no heap; where the provider hands out its key stream (FinalKeyStream), it applies
    // the stream itself and makes no other provider call.
    int32_t EncryptInto(const char* passPhrase, const char* plainText, size_t length, char* out,
                        size_t room, size_t* written) const;
    int32_t EncryptWithKeyInto(CryptoProvider::Handle key, const char* plainText, size_t length,
                               char* out, size_t room, size_t* written) const;

  private:
    // How EncipherInto applies its key.
    enum class KeyUse {
        // The conversion's own key object: the size query, then the final encryption in place,
        // the calls Encrypt makes.
        kOwn,
        // A prepared key that other threads use at once: the provider encrypts under a copy
        // of it (EncryptWithKeyCopy) and leaves it as it was.
        kShared,
    };

    // Creates a key object that the caller destroys with m_pProvider->DestroyKey.
    int32_t DeriveKey(const char* passPhrase, CryptoProvider::Handle* key) const;
    // Every encryption of the engine ends here: the cipher text of `text` (not empty, no zero
    // byte) into `out`, which holds `room` characters, and its length to *written. E_FAIL when
    // the provider fails or the text is too long for it, E_INVALIDARG for too little room.
    int32_t EncipherInto(CryptoProvider::Handle key, KeyUse use, std::string_view text, char* out,
                         size_t room, size_t* written) const;
    // EncipherInto of a zero-terminated text into a string; `key` stays the caller's.
    int32_t EncryptUnderKey(CryptoProvider::Handle key, const char* plainText,
                            CString& cipherText) const;
    // The step of Decrypt after the key exists; `key` stays the caller's.
    int32_t DecryptUnderKey(CryptoProvider::Handle key, const char* cipherText,
                            CString& plainText) const;
    // A duplicate of a prepared key, for one conversion.
    int32_t DuplicateKey(CryptoProvider::Handle key, CryptoProvider::Handle* copy) const;

    CryptoProvider* m_pProvider;
    Mutex m_Mutex;  // serialises AcquireContext
    // Set once, under m_Mutex, and never changed afterwards; 0 while no context is held.
    // Atomic so that HasContext and the conversions may read it from any thread.
    std::atomic<CryptoProvider::Handle> m_hProv{0};
};

}  // namespace Pellix
