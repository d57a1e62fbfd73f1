// The record writer's encryption into a caller's buffer (CMessageCipher::EncryptLine, over
// CEncryptEngine::EncryptWithKeyInto) gives the bytes of EncryptMessage for every length, and
// fails where EncryptMessage fails, so that a failed record still reads "Hash Fail!".
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"
#include "library_fixture.h"
#include "platform/testing/FaultCryptoProvider.h"

namespace Pellix {
namespace {

using Call = FaultCryptoProvider::Call;

constexpr char kGuard = '#';
constexpr size_t kGuardBytes = 16;

// A text of `length` characters that is no repetition of a short pattern, with line ends.
std::string TextOfLength(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        const size_t column = i % 61;
        text += column == 59 ? '\r' : column == 60 ? '\n' : static_cast<char>(' ' + i * 7 % 95);
    }
    return text;
}

class EncryptLineTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(m_Engine.AcquireContext(), kStatusOk); }

    std::string EncryptMessage(const std::string& text) {
        CString cipher;
        EXPECT_EQ(m_Cipher.EncryptMessage(CString(text), cipher), 1);
        return cipher.str();
    }
    // EncryptLine into a buffer of exactly `room` characters followed by guard bytes, which
    // must stay untouched; the cipher text, or "(0)" when it gives 0.
    std::string EncryptLine(const std::string& text, size_t room) {
        std::vector<char> buffer(room + kGuardBytes, kGuard);
        const size_t written = m_Cipher.EncryptLine(text.data(), text.size(), buffer.data(), room);
        EXPECT_LE(written, room);
        EXPECT_EQ(std::string(buffer.end() - kGuardBytes, buffer.end()),
                  std::string(kGuardBytes, kGuard))
            << "wrote past its room";
        return written == 0 ? "(0)" : std::string(buffer.data(), written);
    }
    std::string EncryptLine(const std::string& text) {
        return EncryptLine(text, CipherTextLength(text.size()));
    }

    FaultCryptoProvider m_Provider;
    CEncryptEngine m_Engine{&m_Provider};
    CMessageCipher m_Cipher{m_Engine};
};

// Lengths of the text: the three Base64 tails, a record line, the writer's stack line, the
// POSIX provider's key stream prefix (4096 bytes with the zero byte), and far beyond both;
// with the provider's key stream XORed in by the engine (where the provider keeps one) and
// without.
TEST_F(EncryptLineTest, GivesTheBytesOfEncryptMessageForEveryLength) {
    for (const bool offered : {false, true})
        for (const size_t length : {1u, 2u, 3u, 4u, 5u, 6u, 105u, 2303u, 2304u, 2305u, 4094u, 4095u,
                                    4096u, 4097u, 12289u}) {
            SCOPED_TRACE(std::to_string(length) + " characters, key stream " +
                         (offered ? "offered" : "not offered"));
            m_Provider.OfferKeyStream(offered);
            const std::string text = TextOfLength(length);
            const std::string expected = EncryptMessage(text);
            ASSERT_EQ(expected.size(), CipherTextLength(length));
            EXPECT_EQ(EncryptLine(text), expected);
            EXPECT_EQ(EncryptLine(text), expected) << "a second call under the same key";
            EXPECT_EQ(EncryptLine(text, CipherTextLength(length) + 7), expected) << "more room";
            CString plain;
            ASSERT_EQ(m_Cipher.DecryptMessage(CString(expected), plain), 1);
            EXPECT_EQ(plain.str(), text);
        }
}

// The text form ends at a zero byte: EncryptMessage of a CString holding one encrypts the
// characters before it, and so does EncryptLine.
TEST_F(EncryptLineTest, FailsWhereEncryptMessageFailsAndStopsAtAZeroByte) {
    const struct {
        std::string text;
        std::string expected;
        const char* why;
    } cases[] = {
        {"", "(0)", "an empty text"},
        {std::string("\0abc", 4), "(0)", "a zero byte first"},
        {std::string("ab\0cd", 5), EncryptMessage("ab"), "a zero byte inside"},
        {std::string("abc\0", 4), EncryptMessage("abc"), "a zero byte last"},
        {TextOfLength(50) + '\0' + TextOfLength(54), EncryptMessage(TextOfLength(50)),
         "a zero byte inside a line of a record's length"},
    };
    for (const bool offered : {false, true}) {
        m_Provider.OfferKeyStream(offered);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (offered ? ", key stream offered" : ""));
            EXPECT_EQ(EncryptLine(c.text), c.expected);
            CString cipher("unchanged");
            EXPECT_EQ(m_Cipher.EncryptMessage(CString(c.text), cipher),
                      c.expected == "(0)" ? 0 : 1);
        }
        EXPECT_EQ(EncryptLine("abcd", CipherTextLength(4) - 1), "(0)") << "too little room";
    }
}

TEST_F(EncryptLineTest, AProviderFailureGivesZeroUntilItClears) {
    const std::string expected = EncryptMessage("abc");
    m_Provider.FailCall(Call::kEncryptWithKeyCopy, 0x80090020u);
    EXPECT_EQ(EncryptLine("abc"), "(0)");
    EXPECT_EQ(EncryptLine("abc"), "(0)");
    m_Provider.ClearFault();
    EXPECT_EQ(EncryptLine("abc"), expected);
    EXPECT_EQ(m_Provider.LiveHashes(), 0);
}

// A key stream withheld for a call (a provider keeps none that long, or had no memory for it)
// leaves that call to EncryptWithKeyCopy, with the same text; a platform provider without a
// stream (CryptoAPI) leaves every call to it.
TEST_F(EncryptLineTest, AWithheldKeyStreamFallsBackToTheKeyCopy) {
    CryptoProvider::Handle probe = 0;
    ASSERT_EQ(m_Engine.PrepareKey(kDefaultPassPhrase, &probe), kStatusOk);
    const bool keepsStream = CryptoProvider::Default()->FinalKeyStream(probe, 106) != nullptr;
    m_Engine.ReleaseKey(probe);
    const int copiesWhereServed = keepsStream ? 0 : 1;

    const std::string text = TextOfLength(105);
    const std::string expected = EncryptMessage(text);
    m_Provider.OfferKeyStream(true);
    EXPECT_EQ(EncryptLine(text), expected);
    EXPECT_EQ(m_Provider.Calls(Call::kFinalKeyStream), 1);
    EXPECT_EQ(m_Provider.Calls(Call::kEncryptWithKeyCopy), copiesWhereServed);

    m_Provider.FailCall(Call::kFinalKeyStream, 0, 1, false);
    EXPECT_EQ(EncryptLine(text), expected);
    EXPECT_EQ(m_Provider.Calls(Call::kEncryptWithKeyCopy), copiesWhereServed + 1)
        << "withheld once";
    EXPECT_EQ(EncryptLine(text), expected);
    EXPECT_EQ(m_Provider.Calls(Call::kEncryptWithKeyCopy), 2 * copiesWhereServed + 1)
        << "offered again";
}

TEST(EncryptLineProviderTest, WithoutContextOrWithoutKeyDuplicationStillLikeEncryptMessage) {
    FaultCryptoProvider provider;
    CEncryptEngine engine(&provider);
    CMessageCipher cipher(engine);
    char out[64];
    EXPECT_EQ(cipher.EncryptLine("abc", 3, out, sizeof out), 0u) << "no context";

    // A provider that cannot duplicate keys has no prepared key: every line derives its own.
    provider.FailCall(Call::kDuplicateKey, 0);
    ASSERT_EQ(engine.AcquireContext(), kStatusOk);
    CString expected;
    ASSERT_EQ(cipher.EncryptMessage("abc", expected), 1);
    const size_t written = cipher.EncryptLine("abc", 3, out, sizeof out);
    EXPECT_EQ(std::string(out, written), expected.str());
    EXPECT_EQ(provider.Calls(Call::kEncryptWithKeyCopy), 0);
    EXPECT_EQ(cipher.EncryptLine("abc", 3, out, CipherTextLength(3) - 1), 0u) << "little room";

    provider.FailCall(Call::kCreateMd5Hash, 0x80090020u);
    EXPECT_EQ(cipher.EncryptLine("abc", 3, out, sizeof out), 0u);
}

// Writers that start together on a fresh cipher race to derive its key and, on POSIX, to make
// its key stream; each of them gets the same text.
TEST_F(EncryptLineTest, ConcurrentFirstUsesAgree) {
    const std::string line = TextOfLength(105);
    CMessageCipher fresh(m_Engine);
    CString expected;
    ASSERT_EQ(m_Cipher.EncryptMessage(CString(line), expected), 1);
    constexpr int kWriters = 4;
    std::vector<int> wrong(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int round = 0; round < 50; ++round) {
                char out[CipherTextLength(105)];
                const size_t written = fresh.EncryptLine(line.data(), line.size(), out, sizeof out);
                if (std::string(out, written) != expected.str()) ++wrong[w];
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(wrong[w], 0) << "writer " << w;
}

// The record writer through the library, on a provider that duplicates keys.
class EncryptedLineFileTest : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        App().TEST_Reset(&m_Env, &m_Fault);
    }

    FaultCryptoProvider m_Fault;
};

TEST_F(EncryptedLineFileTest, StoredLinesAreTheCipherTextsOfEncryptMessage) {
    ASSERT_EQ(Init(0, true, false), 1);
    CPellix handle;
    handle.storage("s", "gw");
    const std::string longMessage = TextOfLength(5000);
    handle(CPellix::LvlInfo).Write("first %d", 1);
    handle.Write2(CPellix::LvlError, longMessage);
    PellixFini();

    std::string expected;
    for (const std::string& line :
         {std::string("gw              1 10:20:30.400  info      first 1\r\n"),
          "gw              2 10:20:30.400  error     " + longMessage + "\r\n"}) {
        CString cipher;
        ASSERT_EQ(CPellix::EncryptMessage(CString(line), cipher), 1);
        expected += cipher.str() + "\r\n";
    }
    EXPECT_EQ(ReadFile(DayFile("s", kToday, true)), expected);
    EXPECT_GT(m_Fault.Calls(Call::kEncryptWithKeyCopy), 0) << "the writer took the fast path";
}

TEST_F(EncryptedLineFileTest, AFailingEncryptionStoresHashFail) {
    ASSERT_EQ(Init(0, true, false), 1);
    CPellix handle;
    handle.storage("s", "gw");
    m_Fault.FailCall(Call::kEncryptWithKeyCopy, 0x80090020u);
    handle(CPellix::LvlInfo).Write("lost");
    PellixFini();
    EXPECT_EQ(ReadFile(DayFile("s", kToday, true)), "Hash Fail!\r\n\r\n");
}

}  // namespace
}  // namespace Pellix
