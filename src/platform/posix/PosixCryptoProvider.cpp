// PosixCryptoProvider: CryptoProvider::Default() on POSIX, reproducing the platform provider's
// MD5 hashes, 40-bit RC4 keys derived from them, and final (one-block) RC4 encryption.
//
// Handles are pointers to heap objects of this file; each object carries a tag so that a
// handle of the wrong kind fails the call instead of being misread. Errors use the codes the
// Windows provider reports for the same failures, so statuses read alike on both platforms.
#include <atomic>
#include <cstring>
#include <new>

#include "platform/CryptoProvider.h"
#include "platform/Md5.h"
#include "platform/Rc4.h"

namespace Pellix {

namespace {

constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorMoreData = 234;
constexpr uint32_t kNteBadUid = 0x80090001u;
constexpr uint32_t kNteBadHash = 0x80090002u;
constexpr uint32_t kNteBadKey = 0x80090003u;
constexpr uint32_t kNteBadHashState = 0x8009000Cu;
constexpr uint32_t kNteNoMemory = 0x8009000Eu;

// The 40-bit key takes the first 5 digest bytes; the provider's default salt for such keys is
// 11 zero bytes, and RC4 runs with the resulting 16-byte key.
constexpr size_t kKeyBytes = 5;
constexpr size_t kRc4KeyBytes = 16;

enum class Tag : uint32_t { kContext = 0x50435458, kHash = 0x50485348, kKey = 0x504b4559 };

struct Context {
    Tag tag = Tag::kContext;
};

struct Hash {
    Tag tag = Tag::kHash;
    Md5 md5;
    bool finished = false;  // set when a key has been derived; the digest is then fixed
    uint8_t digest[Md5::kDigestSize] = {};
};

// The first kStreamBytes of the key stream of one key schedule, and the state after them.
// Every final encryption under a key starts from the same state, so its key stream is the
// same each time and XORing this prefix gives the bytes that running RC4 would.
constexpr size_t kStreamBytes = 4096;

struct KeyStream {
    explicit KeyStream(const Rc4& schedule) : after(schedule) {
        std::memset(bytes, 0, sizeof bytes);
        after.Process(bytes, sizeof bytes);
    }
    uint8_t bytes[kStreamBytes];
    Rc4 after;
};

struct Key {
    explicit Key(const uint8_t* rc4Key) : schedule(rc4Key, kRc4KeyBytes) {}
    explicit Key(const Rc4& state) : schedule(state) {}
    ~Key() { delete stream.load(std::memory_order_acquire); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    Tag tag = Tag::kKey;
    const Rc4 schedule;  // the state after the key schedule; every final call starts from it
    // Made by the first EncryptWithKeyCopy or FinalKeyStream under this key and kept until it
    // is destroyed; null before, and while it cannot be allocated.
    std::atomic<const KeyStream*> stream{nullptr};
};

// The key stream prefix of `key`, made on first use; threads that race make the same one and
// the first to publish it wins. Null when there is no memory for it.
const KeyStream* StreamOf(Key& key) {
    const KeyStream* stream = key.stream.load(std::memory_order_acquire);
    if (stream != nullptr) return stream;
    const KeyStream* fresh = new (std::nothrow) KeyStream(key.schedule);
    if (fresh == nullptr) return nullptr;
    const KeyStream* expected = nullptr;
    if (key.stream.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
        return fresh;
    }
    delete fresh;
    return expected;
}

// data[k] ^= stream[k] for k < n, a word at a time.
void XorStream(uint8_t* data, const uint8_t* stream, size_t n) {
    size_t k = 0;
    for (; k + sizeof(uint64_t) <= n; k += sizeof(uint64_t)) {
        uint64_t word, mask;
        std::memcpy(&word, data + k, sizeof word);
        std::memcpy(&mask, stream + k, sizeof mask);
        word ^= mask;
        std::memcpy(data + k, &word, sizeof word);
    }
    for (; k < n; ++k) data[k] ^= stream[k];
}

thread_local uint32_t t_nLastError = 0;

bool Fail(uint32_t code) {
    t_nLastError = code;
    return false;
}

template <typename T>
T* FromHandle(CryptoProvider::Handle handle, Tag tag) {
    T* object = reinterpret_cast<T*>(handle);
    return object != nullptr && object->tag == tag ? object : nullptr;
}

template <typename T>
CryptoProvider::Handle ToHandle(T* object) {
    return reinterpret_cast<CryptoProvider::Handle>(object);
}

class PosixCryptoProvider final : public CryptoProvider {
  public:
    bool AcquireContext(Handle* prov) override {
        if (prov == nullptr) return Fail(kErrorInvalidParameter);
        Context* context = new (std::nothrow) Context;
        if (context == nullptr) return Fail(kNteNoMemory);
        *prov = ToHandle(context);
        return true;
    }

    bool ReleaseContext(Handle prov) override {
        Context* context = FromHandle<Context>(prov, Tag::kContext);
        if (context == nullptr) return Fail(kNteBadUid);
        context->tag = Tag{};
        delete context;
        return true;
    }

    bool CreateMd5Hash(Handle prov, Handle* hash) override {
        if (FromHandle<Context>(prov, Tag::kContext) == nullptr) return Fail(kNteBadUid);
        if (hash == nullptr) return Fail(kErrorInvalidParameter);
        Hash* object = new (std::nothrow) Hash;
        if (object == nullptr) return Fail(kNteNoMemory);
        *hash = ToHandle(object);
        return true;
    }

    bool HashData(Handle hash, const uint8_t* data, uint32_t n) override {
        Hash* object = FromHandle<Hash>(hash, Tag::kHash);
        if (object == nullptr) return Fail(kNteBadHash);
        if (object->finished) return Fail(kNteBadHashState);
        if (data == nullptr && n != 0) return Fail(kErrorInvalidParameter);
        if (n != 0) object->md5.Update(data, n);
        return true;
    }

    bool DestroyHash(Handle hash) override {
        Hash* object = FromHandle<Hash>(hash, Tag::kHash);
        if (object == nullptr) return Fail(kNteBadHash);
        object->tag = Tag{};
        delete object;
        return true;
    }

    bool DeriveRc4Key(Handle prov, Handle hash, Handle* key) override {
        if (FromHandle<Context>(prov, Tag::kContext) == nullptr) return Fail(kNteBadUid);
        Hash* object = FromHandle<Hash>(hash, Tag::kHash);
        if (object == nullptr) return Fail(kNteBadHash);
        if (key == nullptr) return Fail(kErrorInvalidParameter);
        if (!object->finished) {
            object->md5.Final(object->digest);
            object->finished = true;
        }
        uint8_t rc4Key[kRc4KeyBytes] = {};
        std::memcpy(rc4Key, object->digest, kKeyBytes);
        Key* created = new (std::nothrow) Key(rc4Key);
        if (created == nullptr) return Fail(kNteNoMemory);
        *key = ToHandle(created);
        return true;
    }

    bool Encrypt(Handle key, uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) override {
        Key* object = FromHandle<Key>(key, Tag::kKey);
        if (object == nullptr) return Fail(kNteBadKey);
        if (dataLength == nullptr) return Fail(kErrorInvalidParameter);
        // A stream cipher's output is as long as its input: the size query keeps *dataLength.
        if (data == nullptr) return true;
        if (*dataLength > bufferLength) return Fail(kErrorMoreData);
        Rc4 stream = object->schedule;
        stream.Process(data, *dataLength);
        return true;
    }

    bool Decrypt(Handle key, uint8_t* data, uint32_t* dataLength) override {
        Key* object = FromHandle<Key>(key, Tag::kKey);
        if (object == nullptr) return Fail(kNteBadKey);
        if (dataLength == nullptr || (data == nullptr && *dataLength != 0)) {
            return Fail(kErrorInvalidParameter);
        }
        Rc4 stream = object->schedule;
        stream.Process(data, *dataLength);
        return true;
    }

    bool EncryptWithKeyCopy(Handle key, uint8_t* data, uint32_t* dataLength,
                            uint32_t bufferLength) override {
        Key* object = FromHandle<Key>(key, Tag::kKey);
        if (object == nullptr) return Fail(kNteBadKey);
        if (data == nullptr || dataLength == nullptr) return Fail(kErrorInvalidParameter);
        if (*dataLength > bufferLength) return Fail(kErrorMoreData);
        const size_t n = *dataLength;
        const KeyStream* stream = StreamOf(*object);
        if (stream == nullptr) {
            Rc4 copy = object->schedule;
            copy.Process(data, n);
            return true;
        }
        const size_t head = n < kStreamBytes ? n : kStreamBytes;
        XorStream(data, stream->bytes, head);
        if (n > head) {
            Rc4 rest = stream->after;
            rest.Process(data + head, n - head);
        }
        return true;
    }

    const uint8_t* FinalKeyStream(Handle key, uint32_t n) override {
        Key* object = FromHandle<Key>(key, Tag::kKey);
        if (object == nullptr || n > kStreamBytes) return nullptr;
        const KeyStream* stream = StreamOf(*object);
        return stream != nullptr ? stream->bytes : nullptr;
    }

    bool DestroyKey(Handle key) override {
        Key* object = FromHandle<Key>(key, Tag::kKey);
        if (object == nullptr) return Fail(kNteBadKey);
        object->tag = Tag{};
        delete object;
        return true;
    }

    bool DuplicateKey(Handle key, Handle* copy) override {
        Key* object = FromHandle<Key>(key, Tag::kKey);
        if (object == nullptr) return Fail(kNteBadKey);
        if (copy == nullptr) return Fail(kErrorInvalidParameter);
        Key* duplicate = new (std::nothrow) Key(object->schedule);
        if (duplicate == nullptr) return Fail(kNteNoMemory);
        *copy = ToHandle(duplicate);
        return true;
    }

    uint32_t LastError() override { return t_nLastError; }
};

}  // namespace

CryptoProvider* CryptoProvider::Default() {
    // Never destroyed: the engine releases its context when the library unloads, which may
    // come after static destructors have run.
    static CryptoProvider* const provider = new PosixCryptoProvider;
    return provider;
}

}  // namespace Pellix
