// Win32CryptoProvider: CryptoProvider::Default() on Windows, forwarding each call to CryptoAPI
// with the arguments the engine is defined with.
#include "platform/CryptoProvider.h"
#include "platform/win32/WindowsInclude.h"

// wincrypt.h needs windows.h first and is left out by WIN32_LEAN_AND_MEAN.
#include <wincrypt.h>

namespace Pellix {

namespace {

// CryptDeriveKey flags: key length 40 bits in the upper word, default salt.
constexpr DWORD kRc4Key40Bits = 0x00280000;

// One Handle type stands for contexts, hashes and keys alike, so the compiler does not notice when
// a caller passes the wrong kind; these casts only change the type and check nothing.
HCRYPTPROV Prov(CryptoProvider::Handle handle) { return static_cast<HCRYPTPROV>(handle); }
HCRYPTHASH Hash(CryptoProvider::Handle handle) { return static_cast<HCRYPTHASH>(handle); }
HCRYPTKEY Key(CryptoProvider::Handle handle) { return static_cast<HCRYPTKEY>(handle); }

// Holds no state of its own: whatever the engine creates belongs to the caller, who hands it back
// to the matching release or destroy method. A method that creates a handle writes its output only
// on success.
class Win32CryptoProvider final : public CryptoProvider {
  public:
    bool AcquireContext(Handle* prov) override {
        HCRYPTPROV context = 0;
        // CRYPT_VERIFYCONTEXT asks for a context without a persisted key container, which is why
        // the container name is null.
        if (!CryptAcquireContextA(&context, nullptr, nullptr, PROV_RSA_FULL,
                                  CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET)) {
            return false;
        }
        *prov = static_cast<Handle>(context);
        return true;
    }

    bool ReleaseContext(Handle prov) override { return CryptReleaseContext(Prov(prov), 0) != 0; }

    bool CreateMd5Hash(Handle prov, Handle* hash) override {
        HCRYPTHASH created = 0;
        if (!CryptCreateHash(Prov(prov), CALG_MD5, 0, 0, &created)) return false;
        *hash = static_cast<Handle>(created);
        return true;
    }

    bool HashData(Handle hash, const uint8_t* data, uint32_t n) override {
        return CryptHashData(Hash(hash), data, n, 0) != 0;
    }

    bool DestroyHash(Handle hash) override { return CryptDestroyHash(Hash(hash)) != 0; }

    // Deriving finishes the hash: CryptoAPI refuses further HashData on it, so all input must be
    // hashed before this call.
    bool DeriveRc4Key(Handle prov, Handle hash, Handle* key) override {
        HCRYPTKEY derived = 0;
        if (!CryptDeriveKey(Prov(prov), CALG_RC4, Hash(hash), kRc4Key40Bits, &derived)) {
            return false;
        }
        *key = static_cast<Handle>(derived);
        return true;
    }

    bool Encrypt(Handle key, uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) override {
        // DWORD is unsigned long and uint32_t unsigned int here, so the length goes through a
        // local. It is copied back on failure too, because with ERROR_MORE_DATA it holds the size
        // needed.
        DWORD length = *dataLength;
        const BOOL ok = CryptEncrypt(Key(key), 0, TRUE, 0, data, &length, bufferLength);
        *dataLength = length;
        return ok != 0;
    }

    // Works in place and needs no buffer size, since RC4 output is as long as its input.
    bool Decrypt(Handle key, uint8_t* data, uint32_t* dataLength) override {
        DWORD length = *dataLength;
        const BOOL ok = CryptDecrypt(Key(key), 0, TRUE, 0, data, &length);
        *dataLength = length;
        return ok != 0;
    }

    bool DuplicateKey(Handle key, Handle* copy) override {
        HCRYPTKEY duplicate = 0;
        if (!CryptDuplicateKey(Key(key), nullptr, 0, &duplicate)) return false;
        *copy = static_cast<Handle>(duplicate);
        return true;
    }

    // The encryption runs on a temporary duplicate, so the cipher state of `key` stays as it was.
    bool EncryptWithKeyCopy(Handle key, uint8_t* data, uint32_t* dataLength,
                            uint32_t bufferLength) override {
        if (data == nullptr) {
            // CryptEncrypt would take null data as a size query and succeed without encrypting
            // anything.
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        HCRYPTKEY copy = 0;
        if (!CryptDuplicateKey(Key(key), nullptr, 0, &copy)) return false;
        DWORD length = *dataLength;
        const BOOL ok = CryptEncrypt(copy, 0, TRUE, 0, data, &length, bufferLength);
        // Destroying the copy must not hide why the encryption failed.
        const DWORD error = ok ? 0 : GetLastError();
        (void)CryptDestroyKey(copy);
        *dataLength = length;
        if (!ok) SetLastError(error);
        return ok != 0;
    }

    bool DestroyKey(Handle key) override { return CryptDestroyKey(Key(key)) != 0; }

    // The error code is kept per thread: read it on the thread of the failed call, before another
    // API call replaces it.
    uint32_t LastError() override { return GetLastError(); }
};

}  // namespace

CryptoProvider* CryptoProvider::Default() {
    // Never destroyed: the engine may release its context while the process ends.
    static CryptoProvider* const provider = new Win32CryptoProvider;
    return provider;
}

}  // namespace Pellix
