// CryptoProvider: the platform's cryptographic service provider, as the encryption engine
// uses it.
//
// The operations mirror the CryptoAPI calls that the engine makes, one method per call with
// the engine's fixed arguments built in, so that Win32CryptoProvider forwards to CryptoAPI
// and PosixCryptoProvider reproduces it with MD5 (RFC 1321) and RC4. Handles are opaque
// values; 0 is never a valid handle. Methods return true on success; on failure LastError()
// gives the error code of the calling thread's last failed call (GetLastError() on Windows).
// Safe to call from several threads, each with its own hash and key objects.
#pragma once

#include <cstdint>

namespace Pellix {

class CryptoProvider {
  public:
    using Handle = uintptr_t;

    virtual ~CryptoProvider() = default;

    // The platform's provider. Lives as long as the process; never null.
    static CryptoProvider* Default();

    // CryptAcquireContextA(prov, NULL, NULL, PROV_RSA_FULL,
    //                      CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET).
    virtual bool AcquireContext(Handle* prov) = 0;
    // CryptReleaseContext(prov, 0).
    virtual bool ReleaseContext(Handle prov) = 0;
    // CryptCreateHash(prov, CALG_MD5, 0, 0, hash).
    virtual bool CreateMd5Hash(Handle prov, Handle* hash) = 0;
    // CryptHashData(hash, data, n, 0).
    virtual bool HashData(Handle hash, const uint8_t* data, uint32_t n) = 0;
    // CryptDestroyHash(hash).
    virtual bool DestroyHash(Handle hash) = 0;
    // CryptDeriveKey(prov, CALG_RC4, hash, 0x00280000, key): a 40-bit RC4 key, which the
    // provider pads with 11 zero bytes of salt to a 16-byte RC4 key.
    virtual bool DeriveRc4Key(Handle prov, Handle hash, Handle* key) = 0;
    // CryptEncrypt(key, 0, TRUE, 0, data, dataLength, bufferLength). With data null it is the
    // size query: *dataLength receives the size the output needs.
    virtual bool Encrypt(Handle key, uint8_t* data, uint32_t* dataLength,
                         uint32_t bufferLength) = 0;
    // CryptDecrypt(key, 0, TRUE, 0, data, dataLength).
    virtual bool Decrypt(Handle key, uint8_t* data, uint32_t* dataLength) = 0;
    // CryptDestroyKey(key).
    virtual bool DestroyKey(Handle key) = 0;
    // CryptDuplicateKey(key, NULL, 0, copy): an independent key object in the state of `key`,
    // so that a key derived once can serve many threads, each on its own copy. A provider
    // without it keeps this default, which fails; the engine then derives a key per call.
    virtual bool DuplicateKey(Handle key, Handle* copy) {
        (void)key;
        (void)copy;
        return false;
    }
    // CryptDuplicateKey(key, NULL, 0, &copy), CryptEncrypt(copy, 0, TRUE, 0, data, dataLength,
    // bufferLength), CryptDestroyKey(copy): a final encryption in place that leaves `key` in
    // its state, so any number of threads may encrypt under one key at once. `data` must not
    // be null (there is no size query). The platform providers do it without the heap; this
    // default makes the three calls above through this interface.
    virtual bool EncryptWithKeyCopy(Handle key, uint8_t* data, uint32_t* dataLength,
                                    uint32_t bufferLength) {
        Handle copy = 0;
        if (data == nullptr || !DuplicateKey(key, &copy)) return false;
        const bool encrypted = Encrypt(copy, data, dataLength, bufferLength);
        (void)DestroyKey(copy);
        return encrypted;
    }

    // The first n bytes of the key stream that a final encryption under `key` XORs into its
    // data, for a caller that applies them itself: the bytes EncryptWithKeyCopy would give
    // for n zero bytes. They stay as they are while `key` lives; any number of threads may ask
    // at once. Null when the provider keeps no such stream (this default, and CryptoAPI) or
    // not that many bytes of it (never 2^32 - 1): the caller then encrypts through
    // EncryptWithKeyCopy.
    virtual const uint8_t* FinalKeyStream(Handle key, uint32_t n) {
        (void)key;
        (void)n;
        return nullptr;
    }

    // The error code of this thread's last failed call.
    virtual uint32_t LastError() = 0;
};

}  // namespace Pellix
