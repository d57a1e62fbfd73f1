// Every way of encrypting a text gives the same bytes: under a pass phrase, under a prepared
// key, into a caller's buffer, through a provider that copies keys the default way, and the
// message cipher's line with and without a prepared key; and those bytes are RC4 under the
// first 5 bytes of MD5(pass phrase) and 11 zero bytes, over the text and its zero byte, in
// Base64. Random pass phrases and texts (a fixed seed) and a table of edge lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/Base64.h"
#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"
#include "platform/Md5.h"
#include "platform/Rc4.h"
#include "platform/testing/FaultCryptoProvider.h"

namespace Pellix {
namespace {

using Handle = CryptoProvider::Handle;
using Call = FaultCryptoProvider::Call;

// The cipher text computed from its definition, without the engine.
std::string ReferenceCipherText(const std::string& passPhrase, const std::string& text) {
    uint8_t digest[Md5::kDigestSize];
    Md5 md5;
    md5.Update(reinterpret_cast<const uint8_t*>(passPhrase.data()), passPhrase.size());
    md5.Final(digest);
    uint8_t key[16] = {};
    for (int i = 0; i < 5; ++i) key[i] = digest[i];
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    Rc4(key, sizeof key).Process(bytes.data(), bytes.size());
    CString cipher;
    EXPECT_TRUE(EncodeBase64(bytes.data(), bytes.size(), cipher));
    return cipher.str();
}

// The platform's provider with CryptoProvider's own EncryptWithKeyCopy: duplicate, encrypt,
// destroy through the interface.
class DefaultKeyCopyProvider final : public CryptoProvider {
  public:
    bool AcquireContext(Handle* prov) override { return m_Inner.AcquireContext(prov); }
    bool ReleaseContext(Handle prov) override { return m_Inner.ReleaseContext(prov); }
    bool CreateMd5Hash(Handle prov, Handle* hash) override {
        return m_Inner.CreateMd5Hash(prov, hash);
    }
    bool HashData(Handle hash, const uint8_t* data, uint32_t n) override {
        return m_Inner.HashData(hash, data, n);
    }
    bool DestroyHash(Handle hash) override { return m_Inner.DestroyHash(hash); }
    bool DeriveRc4Key(Handle prov, Handle hash, Handle* key) override {
        return m_Inner.DeriveRc4Key(prov, hash, key);
    }
    bool Encrypt(Handle key, uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) override {
        return m_Inner.Encrypt(key, data, dataLength, bufferLength);
    }
    bool Decrypt(Handle key, uint8_t* data, uint32_t* dataLength) override {
        return m_Inner.Decrypt(key, data, dataLength);
    }
    bool DestroyKey(Handle key) override { return m_Inner.DestroyKey(key); }
    bool DuplicateKey(Handle key, Handle* copy) override { return m_Inner.DuplicateKey(key, copy); }
    uint32_t LastError() override { return m_Inner.LastError(); }

  private:
    CryptoProvider& m_Inner = *CryptoProvider::Default();
};

// What one way of encrypting gave: the cipher text, or "(status)" when it failed.
std::string Result(int32_t status, const std::string& cipher) {
    return status == kStatusOk ? cipher : "(" + std::to_string(status) + ")";
}

// Every engine path for one text; `text` may hold a zero byte, where the text ends.
class EnginePaths {
  public:
    explicit EnginePaths(CryptoProvider* provider) : m_Engine(provider) {
        EXPECT_EQ(m_Engine.AcquireContext(), kStatusOk);
    }

    void Expect(const std::string& passPhrase, const std::string& text,
                const std::string& expected) {
        CString cipher;
        EXPECT_EQ(Result(m_Engine.Encrypt(passPhrase.c_str(), text.c_str(), cipher), cipher.str()),
                  expected)
            << "Encrypt";

        Handle key = 0;
        ASSERT_EQ(m_Engine.PrepareKey(passPhrase.c_str(), &key), kStatusOk);
        cipher = CString();
        EXPECT_EQ(Result(m_Engine.EncryptWithKey(key, text.c_str(), cipher), cipher.str()),
                  expected)
            << "EncryptWithKey";
        // Room for exactly the text before its zero byte.
        const size_t room = CipherTextLength(std::strlen(text.c_str()));
        EXPECT_EQ(Into(room,
                       [&](char* out, size_t* written) {
                           return m_Engine.EncryptWithKeyInto(key, text.data(), text.size(), out,
                                                              room, written);
                       }),
                  expected)
            << "EncryptWithKeyInto";
        m_Engine.ReleaseKey(key);
        EXPECT_EQ(Into(room,
                       [&](char* out, size_t* written) {
                           return m_Engine.EncryptInto(passPhrase.c_str(), text.data(), text.size(),
                                                       out, room, written);
                       }),
                  expected)
            << "EncryptInto";
    }

  private:
    // Into a buffer of `room` characters followed by guard bytes, which must stay untouched.
    template <class Encrypt>
    static std::string Into(size_t room, Encrypt encrypt) {
        constexpr size_t kGuard = 16;
        std::string out(room + kGuard, '#');
        size_t written = 0;
        const int32_t status = encrypt(&out[0], &written);
        EXPECT_EQ(out.substr(room), std::string(kGuard, '#')) << "wrote past its room";
        EXPECT_LE(written, room);
        return Result(status, out.substr(0, written));
    }

    CEncryptEngine m_Engine;
};

std::string RandomText(std::mt19937& random, size_t length) {
    std::string text(length, '\0');
    for (char& c : text) c = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random));
    return text;
}

TEST(EncryptionPathsTest, EveryPathGivesTheBytesOfTheDefinition) {
    FaultCryptoProvider fault;
    DefaultKeyCopyProvider defaultCopy;
    EnginePaths platform(CryptoProvider::Default());
    EnginePaths wrapped(&fault);
    EnginePaths copied(&defaultCopy);

    std::mt19937 random(20261225);
    // The Base64 tails, the POSIX provider's key stream prefix (4096 bytes with the zero
    // byte) and beyond it, then random lengths.
    std::vector<size_t> lengths = {1, 2, 3, 4, 5, 6, 105, 4094, 4095, 4096, 4097};
    for (int i = 0; i < 150; ++i) {
        lengths.push_back(std::uniform_int_distribution<size_t>(1, 600)(random));
    }
    for (const size_t length : lengths) {
        const std::string passPhrase =
            RandomText(random, std::uniform_int_distribution<size_t>(1, 40)(random));
        const std::string text = RandomText(random, length);
        SCOPED_TRACE(std::to_string(length) + " characters");
        const std::string expected = ReferenceCipherText(passPhrase, text);
        ASSERT_EQ(expected.size(), CipherTextLength(length));
        platform.Expect(passPhrase, text, expected);
        wrapped.Expect(passPhrase, text, expected);
        copied.Expect(passPhrase, text, expected);
    }
}

TEST(EncryptionPathsTest, TheTextEndsAtItsFirstZeroByteOnEveryPath) {
    EnginePaths platform(CryptoProvider::Default());
    const std::string passPhrase = kDefaultPassPhrase;
    const std::string invalid = "(" + std::to_string(E_INVALIDARG_STATUS) + ")";
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", invalid},
        {std::string("\0abc", 4), invalid},
        {std::string("ab\0cd", 5), ReferenceCipherText(passPhrase, "ab")},
        {std::string("abc\0", 4), ReferenceCipherText(passPhrase, "abc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + " bytes");
        platform.Expect(passPhrase, c.text, c.expected);
    }
}

// The line of the record writer, with and without a prepared key, against EncryptMessage.
TEST(EncryptionPathsTest, TheMessageCipherLineIsTheMessageWithOrWithoutAPreparedKey) {
    FaultCryptoProvider withoutCopies;
    withoutCopies.FailCall(Call::kDuplicateKey, 0);
    CEncryptEngine prepared(CryptoProvider::Default());
    CEncryptEngine derived(&withoutCopies);
    ASSERT_EQ(prepared.AcquireContext(), kStatusOk);
    ASSERT_EQ(derived.AcquireContext(), kStatusOk);
    CMessageCipher fast(prepared);
    CMessageCipher slow(derived);

    std::mt19937 random(4711);
    for (int i = 0; i < 100; ++i) {
        const std::string text =
            RandomText(random, std::uniform_int_distribution<size_t>(1, 3000)(random));
        CString expected;
        ASSERT_EQ(fast.EncryptMessage(CString(text), expected), 1);
        for (const CMessageCipher* cipher : {&fast, &slow}) {
            std::string out(CipherTextLength(text.size()), '#');
            const size_t written =
                cipher->EncryptLine(text.data(), text.size(), &out[0], out.size());
            EXPECT_EQ(out.substr(0, written), expected.str())
                << text.size() << " characters, " << (cipher == &fast ? "prepared" : "derived");
        }
    }
    EXPECT_EQ(withoutCopies.Calls(Call::kEncryptWithKeyCopy), 0) << "no key was prepared";
}

}  // namespace
}  // namespace Pellix
