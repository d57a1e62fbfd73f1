// CMessageCipher: the pass-phrase setting (GUID form, old value kept on rejection), message
// conversion under the working key, and the reuse of that key until the setting changes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"
#include "platform/testing/FaultCryptoProvider.h"

namespace Pellix {
namespace {

constexpr const char* kOtherPass = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr const char* kLine = "orders      17 13:45:01.042  info      order 4711 accepted\r\n";
// EncryptMessage("abc") under the default pass phrase, recorded through the Windows provider.
constexpr const char* kAbcUnderDefault = "OwRzjw==";

class MessageCipherTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(m_Engine.AcquireContext(), kStatusOk); }

    // What the message cipher must produce under `pass`, built from the engine's steps.
    std::string Expected(const char* pass, const char* text) {
        CString key, cipher;
        EXPECT_EQ(m_Engine.DeriveWorkingKey(pass, key), kStatusOk);
        EXPECT_EQ(m_Engine.Encrypt(key, text, cipher), kStatusOk);
        return cipher.str();
    }
    std::string EncryptMessage(const CString& plain) {
        CString cipher;
        EXPECT_EQ(m_Cipher.EncryptMessage(plain, cipher), 1) << plain.str();
        return cipher.str();
    }
    std::string DecryptMessage(const CString& cipher) {
        CString plain("not set");
        EXPECT_EQ(m_Cipher.DecryptMessage(cipher, plain), 1) << cipher.str();
        return plain.str();
    }

    CEncryptEngine m_Engine;
    CMessageCipher m_Cipher{m_Engine};
};

TEST_F(MessageCipherTest, DefaultPassPhraseReadsFilesWrittenWithoutASetting) {
    EXPECT_EQ(EncryptMessage("abc"), kAbcUnderDefault);
    EXPECT_EQ(DecryptMessage(kAbcUnderDefault), "abc");
}

struct PassPhraseCase {
    const char* value;
    bool accepted;
    const char* why;
};

const PassPhraseCase kPassPhrases[] = {
    {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true, "upper case"},
    {"abcdef01-2345-6789-abcd-ef0123456789", true, "lower case"},
    {"3a7d21c0-9B1E-4C2A-a6d3-70e815b2f4d9", true, "mixed case"},
    {nullptr, false, "null"},
    {"", false, "empty"},
    {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F", false, "35 characters"},
    {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F00", false, "37 characters"},
    {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", false, "braces"},
    {"0F1E2D3C4-B5A-6978-8796-A5B4C3D2E1F0", false, "hyphen moved"},
    {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1G0", false, "not hexadecimal"},
    {"0F1E2D3C-4B5A-6978-8796 A5B4C3D2E1F0", false, "blank for a hyphen"},
    {"0F1E2D3C4B5A69788796A5B4C3D2E1F0", false, "no hyphens"},
    {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\n", false, "trailing line feed"},
};

TEST_F(MessageCipherTest, SetPassPhraseAcceptsTheGuidFormOnlyAndKeepsTheOldValue) {
    for (const PassPhraseCase& c : kPassPhrases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(m_Cipher.SetPassPhrase(kDefaultPassPhrase));
        EXPECT_EQ(IsGuidForm(c.value), c.accepted);
        EXPECT_EQ(m_Cipher.SetPassPhrase(c.value), c.accepted);
        const char* inEffect = c.accepted ? c.value : kDefaultPassPhrase;
        EXPECT_EQ(EncryptMessage(kLine), Expected(inEffect, kLine));
    }
}

TEST_F(MessageCipherTest, EmptyInputOrEngineWithoutContextGivesZeroAndChangesNothing) {
    CString out("unchanged");
    EXPECT_EQ(m_Cipher.EncryptMessage("", out), 0);
    EXPECT_EQ(m_Cipher.DecryptMessage("", out), 0);
    EXPECT_EQ(out, "unchanged");

    CEncryptEngine idle;
    CMessageCipher cipher(idle);
    EXPECT_EQ(cipher.EncryptMessage("abc", out), 0);
    EXPECT_EQ(cipher.DecryptMessage(kAbcUnderDefault, out), 0);
    EXPECT_EQ(out, "unchanged");
    CString key("unchanged");
    EXPECT_LT(cipher.WorkingKey(key), 0);
    EXPECT_EQ(key, "unchanged");

    // A failure before the context exists is not remembered.
    ASSERT_EQ(idle.AcquireContext(), kStatusOk);
    EXPECT_EQ(cipher.EncryptMessage("abc", out), 1);
    EXPECT_EQ(out, kAbcUnderDefault);
}

TEST_F(MessageCipherTest, StoredLinesDecryptWithOrWithoutTheirLineEnd) {
    const std::string cipher = EncryptMessage(kLine);
    EXPECT_EQ(EncryptMessage(kLine), cipher);
    EXPECT_EQ(DecryptMessage(cipher), kLine);
    EXPECT_EQ(DecryptMessage(cipher + "\r\n"), kLine);
}

TEST_F(MessageCipherTest, FailureTextDecryptsWithSuccessToOtherCharacters) {
    EXPECT_NE(DecryptMessage("Hash Fail!"), "Hash Fail!");
}

TEST_F(MessageCipherTest, AnotherPassPhraseReadsOtherCharactersUntilTheOldOneIsBack) {
    const std::string cipher = EncryptMessage(kLine);
    ASSERT_TRUE(m_Cipher.SetPassPhrase(kOtherPass));
    const std::string misread = DecryptMessage(cipher);
    EXPECT_NE(misread, kLine);
    EXPECT_NE(EncryptMessage(kLine), cipher);
    ASSERT_TRUE(m_Cipher.SetPassPhrase(kDefaultPassPhrase));
    EXPECT_EQ(DecryptMessage(cipher), kLine);
}

TEST_F(MessageCipherTest, RecoveryReadsLinesWithTheCurrentWorkingKey) {
    ASSERT_TRUE(m_Cipher.SetPassPhrase(kOtherPass));
    CString key;
    ASSERT_EQ(m_Cipher.WorkingKey(key), kStatusOk);
    EXPECT_EQ(key, "mKMtoiIQ9jWLT3Vv");

    const std::string cipher = EncryptMessage(kLine);
    CString plain;
    EXPECT_EQ(m_Cipher.DecryptLine((cipher + "\r\n").c_str(), plain), kStatusOk);
    EXPECT_EQ(plain, kLine);
    EXPECT_EQ(m_Cipher.DecryptLine("", plain), E_INVALIDARG_STATUS);
}

using Call = FaultCryptoProvider::Call;

// The working key is derived once per pass-phrase value; with a provider that duplicates keys,
// the key object is prepared once too and a message costs no hash at all.
TEST(MessageCipherProviderTest, KeysAreDerivedOncePerPassPhraseValue) {
    for (const bool canDuplicate : {true, false}) {
        SCOPED_TRACE(canDuplicate ? "provider duplicates keys" : "provider cannot duplicate");
        FaultCryptoProvider provider;
        if (!canDuplicate) provider.FailCall(Call::kDuplicateKey, 0);
        CEncryptEngine engine(&provider);
        ASSERT_EQ(engine.AcquireContext(), kStatusOk);
        {
            CMessageCipher cipher(engine);
            CString out;
            auto hashesFor = [&](const char* text) {
                const int before = provider.Calls(Call::kCreateMd5Hash);
                EXPECT_EQ(cipher.EncryptMessage(text, out), 1);
                EXPECT_EQ(out, kAbcUnderDefault);
                return provider.Calls(Call::kCreateMd5Hash) - before;
            };
            const int first = hashesFor("abc");
            const int repeat = hashesFor("abc");
            EXPECT_EQ(repeat, canDuplicate ? 0 : 1);
            EXPECT_GE(first - repeat, 2) << "the first call derives the working key";

            ASSERT_TRUE(cipher.SetPassPhrase(kOtherPass));
            ASSERT_TRUE(cipher.SetPassPhrase(kDefaultPassPhrase));
            EXPECT_EQ(hashesFor("abc"), repeat) << "a value set again keeps its keys";
            ASSERT_TRUE(cipher.SetPassPhrase(kOtherPass));
            CString plain;
            EXPECT_EQ(cipher.EncryptMessage("abc", out), 1);
            EXPECT_NE(out, kAbcUnderDefault) << "a changed setting derives its own keys";
            EXPECT_EQ(cipher.DecryptMessage(out, plain), 1);
            EXPECT_EQ(plain, "abc");
        }
        EXPECT_EQ(provider.LiveHashes(), 0);
        EXPECT_EQ(provider.LiveKeys(), 0) << "the cipher releases its prepared keys";
    }
}

TEST(MessageCipherProviderTest, ProviderFailureGivesZeroAndIsNotRemembered) {
    const struct {
        Call call;
        int nth;
        const char* why;
    } cases[] = {
        {Call::kCreateMd5Hash, 1, "working key, first encryption"},
        {Call::kEncrypt, 2, "working key, second encryption"},
        {Call::kEncrypt, 3, "the message itself"},
        {Call::kDuplicateKey, 2, "the duplicate of the prepared key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FaultCryptoProvider provider;
        CEncryptEngine engine(&provider);
        ASSERT_EQ(engine.AcquireContext(), kStatusOk);
        {
            CMessageCipher cipher(engine);
            provider.FailCall(c.call, 5, c.nth, /*sticky=*/false);
            CString out("unchanged");
            EXPECT_EQ(cipher.EncryptMessage("abc", out), 0);
            EXPECT_EQ(out, "unchanged");
            EXPECT_EQ(cipher.EncryptMessage("abc", out), 1);
            EXPECT_EQ(out, kAbcUnderDefault);
            EXPECT_EQ(provider.LiveHashes(), 0);
        }
        EXPECT_EQ(provider.LiveKeys(), 0);
    }
}

// Writers encrypt while the host changes the setting: each result is the cipher text under
// one of the two values, never a mixture.
TEST_F(MessageCipherTest, SettingChangesDuringEncryptionGiveOneValueOrTheOther) {
    const std::string underDefault = Expected(kDefaultPassPhrase, kLine);
    const std::string underOther = Expected(kOtherPass, kLine);
    constexpr int kWriters = 4;
    constexpr int kRounds = 300;
    std::vector<int> wrong(kWriters, 0);
    std::atomic<bool> done{false};

    std::thread setter([&] {
        for (int round = 0; !done.load(); ++round) {
            EXPECT_TRUE(m_Cipher.SetPassPhrase(round % 2 ? kOtherPass : kDefaultPassPhrase));
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                CString cipher;
                if (m_Cipher.EncryptMessage(kLine, cipher) != 1 ||
                    (cipher.str() != underDefault && cipher.str() != underOther)) {
                    ++wrong[w];
                }
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    done = true;
    setter.join();
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(wrong[w], 0) << "writer " << w;
}

}  // namespace
}  // namespace Pellix
