// CEncryptEngine: context, key derivation, and the two conversions over the provider.
#include "crypto/CEncryptEngine.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/Base64.h"

namespace Pellix {

namespace {

using Handle = CryptoProvider::Handle;

// The key object of one conversion, destroyed on every path out of it. Out() receives it from
// DeriveKey or DuplicateKey, which leave 0 there when they fail.
class OwnKey {
  public:
    // Starts with no key. The reference means that the provider must outlive this object, as the
    // destructor calls it.
    explicit OwnKey(CryptoProvider& provider) : m_Provider(provider) {}
    ~OwnKey() {
        if (m_hKey != 0) (void)m_Provider.DestroyKey(m_hKey);
    }
    // Two copies would destroy the same handle twice.
    OwnKey(const OwnKey&) = delete;
    OwnKey& operator=(const OwnKey&) = delete;

    // For one key per object: a second handle written here would replace the first without
    // destroying it.
    Handle* Out() { return &m_hKey; }
    Handle Get() const { return m_hKey; }

  private:
    CryptoProvider& m_Provider;
    Handle m_hKey = 0;
};

bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// The `length` bytes at `text` up to the first zero byte among them.
std::string_view TextBeforeZero(const char* text, size_t length) {
    // The search stops at `length`, so the text needs no terminating zero: the four bytes "ab\0c"
    // give "ab", and "abcd" comes back whole.
    const void* zero = std::memchr(text, '\0', length);
    return {text,
            zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : length};
}

}  // namespace

// Turns a provider's error into a failure status. A code with its high bit set passes through as
// it is; a smaller one goes into the low 16 bits of 0x80070000, so 5 becomes 0x80070005. Code 0, a
// failure without a reason, becomes E_FAIL_STATUS and so cannot be taken for success.
int32_t StatusFromProviderError(uint32_t code) {
    if (code == 0) return E_FAIL_STATUS;
    if (static_cast<int32_t>(code) < 0) return static_cast<int32_t>(code);
    return static_cast<int32_t>(0x80070000u | (code & 0xFFFFu));
}

// A null `provider` selects the default one. No context is acquired here; AcquireContext has to
// succeed before the conversions work.
CEncryptEngine::CEncryptEngine(CryptoProvider* provider)
    : m_pProvider(provider != nullptr ? provider : CryptoProvider::Default()) {}

// Releases the context and nothing else. Keys given out by PrepareKey are not tracked here, so
// their holders pass them to ReleaseKey while the engine still exists.
CEncryptEngine::~CEncryptEngine() {
    const Handle prov = m_hProv.load();
    if (prov != 0) (void)m_pProvider->ReleaseContext(prov);
}

int32_t CEncryptEngine::AcquireContext() {
    // Without the lock, two threads could both acquire a context, and the handle stored first
    // would be lost.
    MutexLock lock(m_Mutex);
    // Relaxed is enough, as the store below happens under the same lock. Repeated calls succeed
    // without a second context.
    if (m_hProv.load(std::memory_order_relaxed) != 0) return kStatusOk;
    Handle prov = 0;
    // A handle of 0 stands for "no context", so a provider reporting success with 0 has failed
    // too. m_hProv then stays 0 and a later call tries again.
    if (!m_pProvider->AcquireContext(&prov) || prov == 0) {
        return StatusFromProviderError(m_pProvider->LastError());
    }
    // Pairs with the acquire load in DeriveKey: a thread that sees the handle also sees what was
    // written before it was stored.
    m_hProv.store(prov, std::memory_order_release);
    return kStatusOk;
}

// Hashes the phrase, without its terminating zero, with MD5 and makes an RC4 key from the hash.
// The caller owns the key. The argument errors return before `*key` is written, so callers set it
// to 0 beforehand.
int32_t CEncryptEngine::DeriveKey(const char* passPhrase, Handle* key) const {
    if (IsEmpty(passPhrase)) return E_INVALIDARG_STATUS;
    const size_t length = std::strlen(passPhrase);
    // HashData takes a 32-bit length; a longer phrase would be cut by the cast below.
    if (length > std::numeric_limits<uint32_t>::max()) return E_INVALIDARG_STATUS;
    const Handle prov = m_hProv.load(std::memory_order_acquire);

    *key = 0;
    Handle hash = 0;
    bool derived = false;
    const bool created = m_pProvider->CreateMd5Hash(prov, &hash);
    if (created) {
        derived = m_pProvider->HashData(hash, reinterpret_cast<const uint8_t*>(passPhrase),
                                        static_cast<uint32_t>(length)) &&
                  m_pProvider->DeriveRc4Key(prov, hash, key);
    }
    // Read before destroying the hash, which could overwrite it.
    const uint32_t error = derived ? 0 : m_pProvider->LastError();
    if (created) (void)m_pProvider->DestroyHash(hash);
    // A key of 0 counts as failure even when the provider reported success; `error` is 0 then,
    // which gives E_FAIL_STATUS.
    if (derived && *key != 0) return kStatusOk;
    *key = 0;
    return StatusFromProviderError(error);
}

// Derives a fresh key for this one conversion, because enciphering advances an RC4 key's state.
// The context is checked before the arguments, so its absence is what gets reported when both are
// wrong.
int32_t CEncryptEngine::Encrypt(const char* passPhrase, const char* plainText,
                                CString& cipherText) const {
    if (!HasContext()) return E_FAIL_STATUS;
    if (IsEmpty(passPhrase) || IsEmpty(plainText)) return E_INVALIDARG_STATUS;
    OwnKey key(*m_pProvider);
    const int32_t status = DeriveKey(passPhrase, key.Out());
    return status != kStatusOk ? status : EncryptUnderKey(key.Get(), plainText, cipherText);
}

// Builds the result in a local string and swaps it in last: on failure `cipherText` keeps its
// content, and `plainText` may point into it.
int32_t CEncryptEngine::EncryptUnderKey(Handle key, const char* plainText,
                                        CString& cipherText) const {
    const std::string_view text(plainText);
    try {
        std::string cipher(CipherTextLength(text.size()), '\0');
        size_t written = 0;
        const int32_t status =
            EncipherInto(key, KeyUse::kOwn, text, &cipher[0], cipher.size(), &written);
        if (status != kStatusOk) return status;
        cipher.resize(written);
        cipherText.str().swap(cipher);
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        return E_FAIL_STATUS;
    }
}

// Enciphers `text` and a zero byte inside `out`, then encodes there, with no buffer of its own.
// With kOwn the key itself is used up, so it must serve this conversion alone. After a failed
// encryption `out` has already been overwritten and `*written` is not set.
int32_t CEncryptEngine::EncipherInto(Handle key, KeyUse use, std::string_view text, char* out,
                                     size_t room, size_t* written) const {
    // The text and its zero byte are enciphered.
    if (text.size() >= std::numeric_limits<uint32_t>::max()) return E_FAIL_STATUS;
    // Cannot wrap, given the check above.
    const uint32_t n = static_cast<uint32_t>(text.size() + 1);
    const size_t cipherLength = CipherTextLength(text.size());
    if (room < cipherLength) return E_INVALIDARG_STATUS;

    // Enciphered at the end of the cipher text's room, then encoded forward over itself.
    uint8_t* const data = reinterpret_cast<uint8_t*>(out) + (cipherLength - n);
    // Five characters make n = 6 and 8 characters of Base64, so the data starts at out + 2. That
    // is ceil(6 / 3), the nearest place EncodeBase64Into allows. `text` must not overlap this part
    // of `out`.
    std::memcpy(data, text.data(), text.size());
    data[text.size()] = 0;
    uint32_t encrypted = n;
    bool enciphered = false;
    if (use == KeyUse::kOwn) {
        // Some providers answer the size query of a stream cipher with the buffer length they
        // were given (0 here); the n bytes encrypted are what the buffer must hold.
        uint32_t size = n;
        enciphered = m_pProvider->Encrypt(key, nullptr, &size, 0) &&
                     m_pProvider->Encrypt(key, data, &encrypted, n);
    } else {
        enciphered = m_pProvider->EncryptWithKeyCopy(key, data, &encrypted, n);
    }
    // More than n bytes would make the encoder read past the data; none would leave no cipher
    // text.
    if (!enciphered || encrypted == 0 || encrypted > n) return E_FAIL_STATUS;
    *written = EncodeBase64Into(data, encrypted, out);
    return kStatusOk;
}

int32_t CEncryptEngine::Decrypt(const char* passPhrase, const char* cipherText,
                                CString& plainText) const {
    if (!HasContext()) return E_FAIL_STATUS;
    if (IsEmpty(passPhrase) || IsEmpty(cipherText)) return E_INVALIDARG_STATUS;
    OwnKey key(*m_pProvider);
    const int32_t status = DeriveKey(passPhrase, key.Out());
    return status != kStatusOk ? status : DecryptUnderKey(key.Get(), cipherText, plainText);
}

// Decodes, decrypts in place and cuts the result at its first zero byte, normally the one
// EncipherInto appended. kStatusOk means that the provider accepted the bytes; the text itself is
// not checked.
int32_t CEncryptEngine::DecryptUnderKey(Handle key, const char* cipherText,
                                        CString& plainText) const {
    const size_t length = std::strlen(cipherText);
    try {
        // Decoding never gives more bytes than characters.
        std::vector<uint8_t> buffer(length);
        size_t decoded = 0;
        if (!DecodeBase64(cipherText, length, buffer.data(), &decoded) ||
            decoded > std::numeric_limits<uint32_t>::max()) {
            return E_FAIL_STATUS;
        }
        uint32_t m = static_cast<uint32_t>(decoded);
        if (!m_pProvider->Decrypt(key, buffer.data(), &m)) {
            return StatusFromProviderError(m_pProvider->LastError());
        }
        // `m` is the provider's to change; a larger value would reach past the decoded bytes.
        if (m > decoded) return E_FAIL_STATUS;
        const std::string_view text =
            TextBeforeZero(reinterpret_cast<const char*>(buffer.data()), m);
        plainText.str().assign(text.data(), text.size());
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY_STATUS;
    }
}

// Derives a key once for many conversions by the WithKey methods. The caller owns it and gives it
// back through ReleaseKey; on failure `*key` is not written.
int32_t CEncryptEngine::PrepareKey(const char* passPhrase, Handle* key) const {
    if (!HasContext()) return E_FAIL_STATUS;
    if (key == nullptr) return E_INVALIDARG_STATUS;
    Handle derived = 0;
    const int32_t status = DeriveKey(passPhrase, &derived);
    if (status != kStatusOk) return status;
    // Only a key that can be duplicated is of use; find out now, not on every conversion.
    Handle probe = 0;
    const int32_t duplicated = DuplicateKey(derived, &probe);
    if (duplicated != kStatusOk) {
        (void)m_pProvider->DestroyKey(derived);
        return duplicated;
    }
    (void)m_pProvider->DestroyKey(probe);
    *key = derived;
    return kStatusOk;
}

void CEncryptEngine::ReleaseKey(Handle key) const {
    if (key != 0) (void)m_pProvider->DestroyKey(key);
}

int32_t CEncryptEngine::DuplicateKey(Handle key, Handle* copy) const {
    *copy = 0;
    if (m_pProvider->DuplicateKey(key, copy) && *copy != 0) return kStatusOk;
    *copy = 0;
    return StatusFromProviderError(m_pProvider->LastError());
}

// Works on a duplicate, so that the prepared key stays at the start of its key stream and
// DecryptWithKey, which does the same, begins at the same place.
int32_t CEncryptEngine::EncryptWithKey(Handle key, const char* plainText,
                                       CString& cipherText) const {
    if (!HasContext()) return E_FAIL_STATUS;
    if (key == 0 || IsEmpty(plainText)) return E_INVALIDARG_STATUS;
    OwnKey copy(*m_pProvider);
    const int32_t status = DuplicateKey(key, copy.Out());
    return status != kStatusOk ? status : EncryptUnderKey(copy.Get(), plainText, cipherText);
}

int32_t CEncryptEngine::DecryptWithKey(Handle key, const char* cipherText,
                                       CString& plainText) const {
    if (!HasContext()) return E_FAIL_STATUS;
    if (key == 0 || IsEmpty(cipherText)) return E_INVALIDARG_STATUS;
    OwnKey copy(*m_pProvider);
    const int32_t status = DuplicateKey(key, copy.Out());
    return status != kStatusOk ? status : DecryptUnderKey(copy.Get(), cipherText, plainText);
}

int32_t CEncryptEngine::EncryptInto(const char* passPhrase, const char* plainText, size_t length,
                                    char* out, size_t room, size_t* written) const {
    if (!HasContext()) return E_FAIL_STATUS;
    if (IsEmpty(passPhrase) || plainText == nullptr || out == nullptr || written == nullptr) {
        return E_INVALIDARG_STATUS;
    }
    const std::string_view text = TextBeforeZero(plainText, length);
    // Tested before deriving, so that a hopeless call costs no key. A text starting with a zero
    // byte counts as empty.
    if (text.empty() || room < CipherTextLength(text.size())) return E_INVALIDARG_STATUS;
    OwnKey key(*m_pProvider);
    const int32_t status = DeriveKey(passPhrase, key.Out());
    return status != kStatusOk ? status
                               : EncipherInto(key.Get(), KeyUse::kOwn, text, out, room, written);
}

int32_t CEncryptEngine::EncryptWithKeyInto(Handle key, const char* plainText, size_t length,
                                           char* out, size_t room, size_t* written) const {
    if (!HasContext()) return E_FAIL_STATUS;
    if (key == 0 || plainText == nullptr || out == nullptr || written == nullptr) {
        return E_INVALIDARG_STATUS;
    }
    // A key stream that the provider hands out is XORed in as the text is encoded, and the
    // encoding finds a zero byte as it goes: only a text holding one is searched for it. The
    // stream's length saturates at 2^32 - 1 bytes, more than any provider keeps.
    const uint32_t n = static_cast<uint32_t>(
        std::min<size_t>(length, std::numeric_limits<uint32_t>::max() - 1) + 1);
    // Room is measured for the whole length here. With ten bytes, a zero at place 5 and room for 8
    // characters, the whole would need 16, so no stream is asked for; the path below cuts the text
    // to five bytes, which fit.
    const uint8_t* const stream = length != 0 && room >= CipherTextLength(length)
                                      ? m_pProvider->FinalKeyStream(key, n)
                                      : nullptr;
    std::string_view text(plainText, length);
    if (stream != nullptr) {
        size_t encoded = EncodeBase64Masked(reinterpret_cast<const uint8_t*>(text.data()),
                                            text.size(), stream, out);
        // Can only mean a zero byte in the text, as a text that is not empty gives at least four
        // characters.
        if (encoded == 0) {
            // The stream of the whole text serves the part before its zero byte as well.
            text = TextBeforeZero(plainText, length);
            if (text.empty()) return E_INVALIDARG_STATUS;
            encoded = EncodeBase64Masked(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                         stream, out);
        }
        *written = encoded;
        return kStatusOk;
    }
    text = TextBeforeZero(plainText, length);
    if (text.empty()) return E_INVALIDARG_STATUS;
    return EncipherInto(key, KeyUse::kShared, text, out, room, written);
}

// Encrypts the phrase under itself, reverses the result, encrypts that under the phrase and
// reverses again; the key is the middle 16 characters. Encrypt checks the phrase. `workingKey` is
// written last and so stays unchanged on failure.
int32_t CEncryptEngine::DeriveWorkingKey(const char* passPhrase, CString& workingKey) const {
    try {
        CString first;
        int32_t status = Encrypt(passPhrase, passPhrase, first);
        if (status != kStatusOk) return status;
        first.MakeReverse();
        CString second;
        status = Encrypt(passPhrase, first, second);
        if (status != kStatusOk) return status;
        second.MakeReverse();
        // A phrase of 8 characters gives 12 and then 20 characters, so the key starts at place 2.
        // One of 5 gives 8 and then 12, where the start would be -2 and becomes 0.
        int start = (second.GetLength() - 16) / 2;
        if (start < 0) start = 0;
        CString key = second.Mid(start, 16);
        workingKey.str().swap(key.str());
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY_STATUS;
    }
}

}  // namespace Pellix
