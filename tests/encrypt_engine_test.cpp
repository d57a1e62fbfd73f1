// CEncryptEngine: the cipher-text form, round trips, the lenient reading of stored lines, the
// argument tests and their order, and the behaviour under provider failures (negative status,
// output unchanged, no hash or key object left behind).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "crypto/Base64.h"
#include "crypto/CEncryptEngine.h"
#include "platform/testing/FaultCryptoProvider.h"

namespace Pellix {
namespace {

// The literals expected further down ("jFc=", "jDVCug==" and the working key) hold for this pass
// phrase alone, so changing one character of it means replacing them all. kOtherPass only has to
// differ from it.
constexpr const char* kPass = "3A7D21C0-9B1E-4c2a-A6D3-70E815B2F4D9";
constexpr const char* kOtherPass = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr const char* kLine = "orders      17 13:45:01.042  info      order 4711 accepted\r\n";

// The engine is built without a provider argument, unlike in the tests that inject faults. A fatal
// failure in SetUp keeps the test body from running, so the tests can count on a context.
class EncryptEngineTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(m_Engine.AcquireContext(), kStatusOk); }

    // The text goes over as a C string, so a zero byte inside it would cut it short. EXPECT is
    // used because gtest's ASSERT macros need a function returning void.
    std::string Encrypt(const char* pass, const std::string& text) {
        CString cipher;
        EXPECT_EQ(m_Engine.Encrypt(pass, text.c_str(), cipher), kStatusOk) << text;
        return cipher.str();
    }
    std::string Decrypt(const char* pass, const std::string& cipher) {
        // Filled beforehand, so that a success which never writes its output shows up as wrong
        // text.
        CString plain("not set");
        EXPECT_EQ(m_Engine.Decrypt(pass, cipher.c_str(), plain), kStatusOk) << cipher;
        return plain.str();
    }
    // The first n bytes of the RC4 key stream under `pass`, read off the cipher of n - 1 'A's
    // and their zero byte.
    std::vector<uint8_t> KeyStream(const char* pass, size_t n) {
        // The engine enciphers the terminating zero too, so it has to stand in plain for the XOR
        // below to cover all n bytes. For n = 5 that is "AAAA" and a zero.
        const std::string plain = std::string(n - 1, 'A') + '\0';
        // The zero is left off here, since Encrypt adds its own.
        const std::string cipher = Encrypt(pass, plain.substr(0, n - 1));
        // Four Base64 characters give at most three bytes, so a buffer as long as the cipher text
        // is large enough. For n = 5 it has 8 places, and resize then cuts it to the 5 decoded
        // bytes.
        std::vector<uint8_t> stream(cipher.size());
        size_t count = 0;
        EXPECT_TRUE(DecodeBase64(cipher.c_str(), cipher.size(), stream.data(), &count));
        stream.resize(count);
        // RC4 XORs the key stream onto the text, so XORing the known text onto the cipher leaves
        // the stream.
        for (size_t i = 0; i < count; ++i) stream[i] ^= static_cast<uint8_t>(plain[i]);
        return stream;
    }

    CEncryptEngine m_Engine;
};

TEST_F(EncryptEngineTest, CipherTextOfShortTextsHasTheBase64Length) {
    // The zero byte is enciphered with the text: 1, 2, 3 characters are 2, 3, 4 bytes.
    struct {
        const char* text;
        const char* tail;
        size_t length;
    } const cases[] = {{"a", "=", 4}, {"ab", "", 4}, {"abc", "==", 8}};
    for (const auto& c : cases) {
        const std::string cipher = Encrypt(kPass, c.text);
        EXPECT_EQ(cipher.size(), c.length) << c.text;
        // Counts the '=' at the end: for "abc" the cipher has 8 characters, the last other one at
        // index 5, and 8 - 5 - 1 = 2.
        const size_t padding = cipher.size() - cipher.find_last_not_of('=') - 1;
        EXPECT_EQ(padding, std::string(c.tail).size()) << c.text << " -> " << cipher;
    }
    for (size_t n = 1; n <= 64; ++n) {
        const std::string cipher = Encrypt(kPass, std::string(n, 'x'));
        // Four characters for each started group of three bytes, the zero byte counted: n = 2
        // gives 4 * (5 / 3) = 4, and n = 3 gives 4 * (6 / 3) = 8.
        EXPECT_EQ(cipher.size(), 4 * ((n + 1 + 2) / 3)) << n << " characters";
        // A cipher text has to stay on one line, because the line end is what separates stored
        // records. 64 characters become 88, past the widths of 64 and 76 at which common Base64
        // writers wrap.
        EXPECT_EQ(cipher.find_first_of("\r\n "), std::string::npos) << n << " characters";
    }
}

// Neither a salt nor a running state enters the result. The literal cipher texts in these tests,
// and the agreement between pass phrase and prepared key, depend on that.
TEST_F(EncryptEngineTest, EncryptionIsDeterministicPerPassPhrase) {
    EXPECT_EQ(Encrypt(kPass, kLine), Encrypt(kPass, kLine));
    EXPECT_NE(Encrypt(kPass, kLine), Encrypt(kOtherPass, kLine));
}

TEST_F(EncryptEngineTest, DecryptGivesBackTheExactText) {
    std::string allBytes;
    // Starts at 1 because a zero byte would end the text. The values above 127 catch a conversion
    // that mishandles signed characters.
    for (int c = 1; c < 256; ++c) allBytes += static_cast<char>(c);
    const std::string texts[] = {
        "x", kLine, "\r\n", "trailing blanks   ", allBytes, std::string(5000, 'q') + "\r\n"};
    for (const std::string& text : texts) {
        EXPECT_EQ(Decrypt(kPass, Encrypt(kPass, text)), text);
    }
}

// Stored lines are read back with their line ends, and may be re-wrapped or trimmed.
TEST_F(EncryptEngineTest, CharactersOutsideTheAlphabetAndMissingPaddingChangeNothing) {
    for (const std::string text : {"a", "abc", kLine}) {
        const std::string cipher = Encrypt(kPass, text);
        const std::string trimmed = cipher.substr(0, cipher.find_last_not_of('=') + 1);
        const std::string half = cipher.substr(0, cipher.size() / 2);
        const std::string rest = cipher.substr(cipher.size() / 2);
        // '=' also comes first and in the middle, so the decoder has to skip it like any foreign
        // character and not take it for the end of the data. "jFc=" split in half becomes "jF=c="
        // and must still read "a".
        const std::string variants[] = {
            cipher + "\r\n",         trimmed,           "=" + cipher,
            half + "\r\n" + rest,    half + " " + rest, half + "=" + rest,
            trimmed + "\r\n===\r\n",
        };
        for (const std::string& variant : variants) {
            EXPECT_EQ(Decrypt(kPass, variant), text) << "variant \"" << variant << "\"";
        }
    }
}

// No integrity check: wrong keys and damaged lines decrypt with success to other characters.
TEST_F(EncryptEngineTest, WrongPassPhraseOrDamagedLineGivesOtherTextWithSuccess) {
    const std::string cipher = Encrypt(kPass, kLine);
    EXPECT_NE(Decrypt(kOtherPass, cipher), kLine);

    std::string damaged = cipher;
    // Picks a letter that differs from the present one, so the line really changes. Character 5
    // carries the last two bits of byte 3 and the first four of byte 4, counted from 0; bytes 0 to
    // 2 come from characters 0 to 3 and stay whole.
    damaged[5] = damaged[5] == 'A' ? 'B' : 'A';
    const std::string read = Decrypt(kPass, damaged);
    EXPECT_NE(read, kLine);
    EXPECT_EQ(read.substr(0, 3), std::string(kLine).substr(0, 3)) << "bytes before the damage";

    // The text stored for a record whose encryption failed is read like any other line: its eight
    // letters decode to six bytes, while the blank and the '!' are skipped.
    EXPECT_FALSE(Decrypt(kPass, "Hash Fail!").empty());
}

TEST_F(EncryptEngineTest, TextWithoutAlphabetCharactersDecryptsToEmptyText) {
    // Success with nothing decoded must still overwrite the old content, whereas a failure leaves
    // it alone. "==" is not an empty argument, so it gets past the argument test.
    CString plain("previous");
    EXPECT_EQ(m_Engine.Decrypt(kPass, "==", plain), kStatusOk);
    EXPECT_TRUE(plain.IsEmpty());
}

// The text ends at the first decrypted zero byte, or after all bytes when there is none.
TEST_F(EncryptEngineTest, DecryptedTextEndsAtTheFirstZeroByte) {
    // Five bytes, as long as the longest data given to cipherOf, which indexes the stream by
    // position. A longer text there needs a longer stream here.
    const std::vector<uint8_t> stream = KeyStream(kPass, 5);
    // Enciphers exactly the bytes given, without the zero that Encrypt would append; only so can a
    // cipher text without any zero byte be made.
    auto cipherOf = [&](const std::string& bytes) {
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        for (size_t i = 0; i < data.size(); ++i) data[i] ^= stream[i];
        CString text;
        EXPECT_TRUE(EncodeBase64(data.data(), data.size(), text));
        return text.str();
    };
    // The explicit length of 5 keeps the bytes behind the zero, which the plain literal would
    // lose.
    EXPECT_EQ(Decrypt(kPass, cipherOf(std::string("ab\0cd", 5))), "ab");
    EXPECT_EQ(Decrypt(kPass, cipherOf("abcde")), "abcde");
}

// One row serves both Encrypt and Decrypt; status is the answer once the engine has a context.
struct ArgumentCase {
    const char* pass;
    const char* text;
    int32_t status;
};

TEST(EncryptEngineArgumentsTest, EmptyArgumentsAreInvalidButOnlyAfterTheContext) {
    const ArgumentCase cases[] = {
        {nullptr, "text", E_INVALIDARG_STATUS},  {"", "text", E_INVALIDARG_STATUS},
        {kPass, nullptr, E_INVALIDARG_STATUS},   {kPass, "", E_INVALIDARG_STATUS},
        {nullptr, nullptr, E_INVALIDARG_STATUS}, {kPass, "jFc=", kStatusOk},
    };
    // The same engine goes through both rounds, so the round without a context has to come first:
    // once acquired, the context stays until the engine is destroyed.
    CEncryptEngine engine;
    for (bool withContext : {false, true}) {
        if (withContext) {
            ASSERT_EQ(engine.AcquireContext(), kStatusOk);
        }
        for (const ArgumentCase& c : cases) {
            // Without a context even the valid row gives E_FAIL, and the invalid rows give it
            // instead of E_INVALIDARG, which shows that the context is tested first.
            const int32_t expected = withContext ? c.status : E_FAIL_STATUS;
            // Null pointers are replaced by "(null)" because a std::string must not be built from
            // one.
            const std::string name = std::string(c.pass ? c.pass : "(null)") + " / " +
                                     (c.text ? c.text : "(null)") +
                                     (withContext ? " with context" : " without context");
            CString out("unchanged");
            EXPECT_EQ(engine.Encrypt(c.pass, c.text, out), expected) << "Encrypt " << name;
            if (expected != kStatusOk) {
                EXPECT_EQ(out, "unchanged") << "Encrypt " << name;
            }
            // Set again because a successful Encrypt has just written to it.
            out = "unchanged";
            EXPECT_EQ(engine.Decrypt(c.pass, c.text, out), expected) << "Decrypt " << name;
            if (expected != kStatusOk) {
                EXPECT_EQ(out, "unchanged") << "Decrypt " << name;
            }
        }
        CString key("unchanged");
        EXPECT_EQ(engine.DeriveWorkingKey("", key),
                  withContext ? E_INVALIDARG_STATUS : E_FAIL_STATUS);
        EXPECT_EQ(engine.DeriveWorkingKey(kPass, key), withContext ? kStatusOk : E_FAIL_STATUS);
        if (withContext) {
            // Pins the derivation to a fixed value, so that any change to its steps shows up here.
            EXPECT_EQ(key, "S4TosVp8Nj/8wDgd");
        } else {
            // Covers both calls above, as each fails without a context.
            EXPECT_EQ(key, "unchanged");
        }
    }
}

// Codes below 0x10000 get the prefix 0x8007, as in 5 to 0x80070005, and codes with the top bit
// already set stay as they are. Error 0 needs its own answer, E_FAIL, since passed on as it is it
// would read as success.
TEST(StatusFromProviderErrorTest, EveryErrorBecomesANegativeStatus) {
    const struct {
        uint32_t error;
        uint32_t status;
    } cases[] = {
        {0, 0x80004005u},            // a failure without a code
        {5, 0x80070005u},            // ERROR_ACCESS_DENIED
        {14, 0x8007000Eu},           // ERROR_OUTOFMEMORY
        {87, 0x80070057u},           // ERROR_INVALID_PARAMETER
        {0x80090002u, 0x80090002u},  // NTE_BAD_HASH passes unchanged
        {0x80090016u, 0x80090016u},  // NTE_BAD_KEYSET
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(StatusFromProviderError(c.error)), c.status) << c.error;
        EXPECT_LT(StatusFromProviderError(c.error), 0) << c.error;
    }
}

using Call = FaultCryptoProvider::Call;

TEST(EncryptEngineContextTest, ContextIsAcquiredOnceAndReleasedWithTheEngine) {
    // Declared outside the inner block so that it outlives the engine, which releases its context
    // through it, and can still be asked for its counts afterwards.
    FaultCryptoProvider provider;
    {
        CEncryptEngine engine(&provider);
        EXPECT_FALSE(engine.HasContext());
        EXPECT_EQ(engine.AcquireContext(), kStatusOk);
        // The second call is answered from the context already held, so the provider's count stays
        // at 1.
        EXPECT_EQ(engine.AcquireContext(), kStatusOk);
        EXPECT_TRUE(engine.HasContext());
        EXPECT_EQ(provider.Calls(Call::kAcquireContext), 1);
        EXPECT_EQ(provider.LiveContexts(), 1);
    }
    EXPECT_EQ(provider.LiveContexts(), 0);
}

TEST(EncryptEngineContextTest, FailedAcquisitionIsNegativeAndCanBeRetried) {
    const struct {
        uint32_t error;
        int32_t status;
    } cases[] = {
        {0x80090016u, static_cast<int32_t>(0x80090016u)},  // NTE_BAD_KEYSET
        {5, static_cast<int32_t>(0x80070005u)},            // a plain Win32 code
        {0, E_FAIL_STATUS},
    };
    for (const auto& c : cases) {
        FaultCryptoProvider provider;
        CEncryptEngine engine(&provider);
        // The fault stays in force until ClearFault, so the retry below succeeds only because it
        // was lifted.
        provider.FailCall(Call::kAcquireContext, c.error);
        EXPECT_EQ(engine.AcquireContext(), c.status) << c.error;
        EXPECT_FALSE(engine.HasContext());
        CString out("unchanged");
        // A later call reports the plain E_FAIL of a missing context, not the error with which the
        // acquisition failed.
        EXPECT_EQ(engine.Encrypt(kPass, "text", out), E_FAIL_STATUS);
        EXPECT_EQ(out, "unchanged");

        provider.ClearFault();
        EXPECT_EQ(engine.AcquireContext(), kStatusOk);
        EXPECT_EQ(engine.Encrypt(kPass, "a", out), kStatusOk);
        EXPECT_EQ(out, "jFc=");
    }
}

// Some providers answer the size query of a stream cipher with the buffer length given (0).
TEST(EncryptEngineProviderTest, SizeQueryAnsweringTheBufferLengthGivesTheSameCipherText) {
    FaultCryptoProvider provider;
    // The engine must not take the answer 0 for the length of the cipher. With a stream cipher,
    // "abc" and its zero byte give 4 bytes, whatever the query says.
    provider.SetSizeQueryAnswersBufferLength(true);
    CEncryptEngine engine(&provider);
    ASSERT_EQ(engine.AcquireContext(), kStatusOk);
    CString cipher;
    ASSERT_EQ(engine.Encrypt(kPass, "abc", cipher), kStatusOk);
    EXPECT_EQ(cipher, "jDVCug==");
    CString key;
    ASSERT_EQ(engine.DeriveWorkingKey(kPass, key), kStatusOk);
    EXPECT_EQ(key, "S4TosVp8Nj/8wDgd");
}

// The order matters: the fault test uses these values as indexes into its array of expected
// results.
enum class Op { kEncrypt, kDecrypt, kDeriveWorkingKey };

// The nth call of kind `call`, counted from 1, fails with the provider code `error`; `status` is
// what the engine must then return.
struct FaultCase {
    const char* name;
    Op op;
    Call call;
    int nth;
    uint32_t error;
    int32_t status;
};

// Hex values such as 0x80070008 are unsigned, and putting them into an int32_t field within braces
// would be a narrowing error.
constexpr int32_t Hr(uint32_t value) { return static_cast<int32_t>(value); }

const FaultCase kFaults[] = {
    // Key derivation passes the provider's error on as a negative status.
    {"encrypt: create hash", Op::kEncrypt, Call::kCreateMd5Hash, 1, 8, Hr(0x80070008u)},
    {"encrypt: hash data", Op::kEncrypt, Call::kHashData, 1, 0x80090002u, Hr(0x80090002u)},
    {"encrypt: derive key", Op::kEncrypt, Call::kDeriveRc4Key, 1, 5, Hr(0x80070005u)},
    {"encrypt: derive key, no code", Op::kEncrypt, Call::kDeriveRc4Key, 1, 0, E_FAIL_STATUS},
    // The encryption steps report E_FAIL, whatever the provider said.
    {"encrypt: size query", Op::kEncrypt, Call::kEncryptSizeQuery, 1, 5, E_FAIL_STATUS},
    {"encrypt: encrypt", Op::kEncrypt, Call::kEncrypt, 1, 0x80090005u, E_FAIL_STATUS},
    // Destroying an object that served its purpose does not undo the result.
    {"encrypt: destroy hash", Op::kEncrypt, Call::kDestroyHash, 1, 5, kStatusOk},
    {"encrypt: destroy key", Op::kEncrypt, Call::kDestroyKey, 1, 5, kStatusOk},
    {"decrypt: create hash", Op::kDecrypt, Call::kCreateMd5Hash, 1, 8, Hr(0x80070008u)},
    {"decrypt: hash data", Op::kDecrypt, Call::kHashData, 1, 5, Hr(0x80070005u)},
    {"decrypt: derive key", Op::kDecrypt, Call::kDeriveRc4Key, 1, 0x80090008u, Hr(0x80090008u)},
    {"decrypt: decrypt, Win32 code", Op::kDecrypt, Call::kDecrypt, 1, 5, Hr(0x80070005u)},
    {"decrypt: decrypt, NTE code", Op::kDecrypt, Call::kDecrypt, 1, 0x80090005u, Hr(0x80090005u)},
    {"decrypt: decrypt, no code", Op::kDecrypt, Call::kDecrypt, 1, 0, E_FAIL_STATUS},
    {"decrypt: destroy key", Op::kDecrypt, Call::kDestroyKey, 1, 5, kStatusOk},
    // The working key takes two encryptions; either may fail.
    {"working key: first hash", Op::kDeriveWorkingKey, Call::kCreateMd5Hash, 1, 5, Hr(0x80070005u)},
    {"working key: second hash", Op::kDeriveWorkingKey, Call::kCreateMd5Hash, 2, 5,
     Hr(0x80070005u)},
    {"working key: second encrypt", Op::kDeriveWorkingKey, Call::kEncrypt, 2, 5, E_FAIL_STATUS},
};

TEST(EncryptEngineProviderTest, ProviderFailuresGiveNegativeStatusesAndLeakNothing) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        FaultCryptoProvider provider;
        CEncryptEngine engine(&provider);
        ASSERT_EQ(engine.AcquireContext(), kStatusOk);
        // Only the nth call fails, so the clean-up that follows a failed step runs against a
        // working provider.
        provider.FailCall(c.call, c.error, c.nth, /*sticky=*/false);

        CString out("unchanged");
        int32_t status = 0;
        switch (c.op) {
            case Op::kEncrypt:
                status = engine.Encrypt(kPass, "abc", out);
                break;
            case Op::kDecrypt:
                status = engine.Decrypt(kPass, "jDVCug==", out);
                break;
            case Op::kDeriveWorkingKey:
                status = engine.DeriveWorkingKey(kPass, out);
                break;
        }
        // Without this, a row that expects success would pass even if its fault never struck, for
        // instance after a change in how often the engine makes that call.
        EXPECT_GE(provider.Calls(c.call), c.nth) << "the fault was never reached";
        EXPECT_EQ(status, c.status);
        if (c.status == kStatusOk) {
            // Indexed by Op: the cipher text of "abc", the text back, the working key.
            const char* expected[] = {"jDVCug==", "abc", "S4TosVp8Nj/8wDgd"};
            EXPECT_EQ(out, expected[static_cast<int>(c.op)]);
        } else {
            // For the working key this also means that the result of a successful first encryption
            // does not show when the second one fails.
            EXPECT_EQ(out, "unchanged");
        }
        EXPECT_EQ(provider.LiveHashes(), 0);
        EXPECT_EQ(provider.LiveKeys(), 0);
    }
}

TEST(EncryptEnginePreparedKeyTest, ArgumentsAndContextAreTestedAsForThePassPhrase) {
    CEncryptEngine engine;
    CryptoProvider::Handle key = 0;
    CString out("unchanged");
    EXPECT_EQ(engine.PrepareKey(kPass, &key), E_FAIL_STATUS);
    // 1 is a made-up handle: being non-zero it passes for a key, so only the missing context can
    // refuse it.
    EXPECT_EQ(engine.EncryptWithKey(1, "text", out), E_FAIL_STATUS);
    EXPECT_EQ(engine.DecryptWithKey(1, "jFc=", out), E_FAIL_STATUS);

    ASSERT_EQ(engine.AcquireContext(), kStatusOk);
    EXPECT_EQ(engine.PrepareKey("", &key), E_INVALIDARG_STATUS);
    EXPECT_EQ(key, 0u);
    // Handle 0 stands for "no key", which is also what a failed PrepareKey leaves behind.
    EXPECT_EQ(engine.EncryptWithKey(0, "text", out), E_INVALIDARG_STATUS);
    EXPECT_EQ(engine.DecryptWithKey(0, "jFc=", out), E_INVALIDARG_STATUS);
    ASSERT_EQ(engine.PrepareKey(kPass, &key), kStatusOk);
    EXPECT_EQ(engine.EncryptWithKey(key, "", out), E_INVALIDARG_STATUS);
    EXPECT_EQ(engine.DecryptWithKey(key, nullptr, out), E_INVALIDARG_STATUS);
    EXPECT_EQ(out, "unchanged");
    // "jFc=" is the cipher text under the pass phrase itself, so both ways must use the same key.
    EXPECT_EQ(engine.DecryptWithKey(key, "jFc=", out), kStatusOk);
    EXPECT_EQ(out, "a");
    engine.ReleaseKey(key);
}

// The record writer's entry: the context first, then the arguments, the room and the provider;
// on failure the count stays as it was.
TEST(EncryptEnginePreparedKeyTest, EncryptIntoABufferTestsContextArgumentsAndRoom) {
    FaultCryptoProvider provider;
    CEncryptEngine engine(&provider);
    char out[16];
    // 99 is more than the buffer holds, so no successful call could have written it.
    size_t written = 99;
    // Every argument is unusable here, and the missing context is still what gets reported.
    EXPECT_EQ(engine.EncryptWithKeyInto(0, nullptr, 0, nullptr, 0, &written), E_FAIL_STATUS);

    ASSERT_EQ(engine.AcquireContext(), kStatusOk);
    CryptoProvider::Handle key = 0;
    ASSERT_EQ(engine.PrepareKey(kPass, &key), kStatusOk);
    // The length is passed separately, so "empty text" is a valid pointer with length 0. "abc"
    // needs 4 * ((3 + 1 + 2) / 3) = 8 characters and no place for a terminator: 7 is one too few,
    // 8 is enough.
    const struct {
        const char* name;
        CryptoProvider::Handle key;
        const char* text;
        size_t length;
        size_t room;
        int32_t status;
    } cases[] = {
        {"no key", 0, "abc", 3, sizeof out, E_INVALIDARG_STATUS},
        {"no text", key, nullptr, 3, sizeof out, E_INVALIDARG_STATUS},
        {"empty text", key, "abc", 0, sizeof out, E_INVALIDARG_STATUS},
        {"too little room", key, "abc", 3, 7, E_INVALIDARG_STATUS},
        {"exactly the room", key, "abc", 3, 8, kStatusOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        written = 99;
        EXPECT_EQ(engine.EncryptWithKeyInto(c.key, c.text, c.length, out, c.room, &written),
                  c.status);
        EXPECT_EQ(written, c.status == kStatusOk ? 8u : 99u);
    }
    // The successful case is the last row, so its text is still in the buffer.
    EXPECT_EQ(std::string(out, 8), "jDVCug==");

    // This path enciphers in one provider call on a copy of the key, not through the size query
    // and encrypt steps of EncryptWithKey.
    provider.FailCall(Call::kEncryptWithKeyCopy, 5);
    written = 99;
    EXPECT_EQ(engine.EncryptWithKeyInto(key, "abc", 3, out, sizeof out, &written), E_FAIL_STATUS);
    EXPECT_EQ(written, 99u);
    engine.ReleaseKey(key);
    EXPECT_EQ(provider.LiveKeys(), 0);
}

// Failures around a prepared key leave exactly that key alive, for its owner to release.
TEST(EncryptEnginePreparedKeyTest, ProviderFailuresGiveNegativeStatusesAndLeakNothing) {
    // duringPrepare chooses whether the fault is set before or after PrepareKey. The first row
    // shows that PrepareKey itself needs key duplication: without it no handle is given out, and
    // the key already derived is destroyed.
    const struct {
        const char* name;
        bool duringPrepare;
        Call call;
        uint32_t error;
        int32_t status;
    } cases[] = {
        {"prepare: no duplicates", true, Call::kDuplicateKey, 0x80090009u, Hr(0x80090009u)},
        {"prepare: derive key", true, Call::kDeriveRc4Key, 5, Hr(0x80070005u)},
        {"encrypt: duplicate", false, Call::kDuplicateKey, 8, Hr(0x80070008u)},
        {"encrypt: encrypt", false, Call::kEncrypt, 5, E_FAIL_STATUS},
        {"encrypt: size query", false, Call::kEncryptSizeQuery, 5, E_FAIL_STATUS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultCryptoProvider provider;
        CEncryptEngine engine(&provider);
        ASSERT_EQ(engine.AcquireContext(), kStatusOk);
        CryptoProvider::Handle key = 0;
        CString out("unchanged");
        if (c.duringPrepare) {
            provider.FailCall(c.call, c.error);
            EXPECT_EQ(engine.PrepareKey(kPass, &key), c.status);
            EXPECT_EQ(key, 0u);
            EXPECT_EQ(provider.LiveKeys(), 0);
        } else {
            ASSERT_EQ(engine.PrepareKey(kPass, &key), kStatusOk);
            // Set only now, so that preparing the key succeeds and the fault strikes the
            // encryption.
            provider.FailCall(c.call, c.error);
            EXPECT_EQ(engine.EncryptWithKey(key, "abc", out), c.status);
            EXPECT_EQ(out, "unchanged");
            // The one left is the prepared key; a duplicate made for the failed call must be gone.
            EXPECT_EQ(provider.LiveKeys(), 1);
            engine.ReleaseKey(key);
            EXPECT_EQ(provider.LiveKeys(), 0);
        }
        EXPECT_EQ(provider.LiveHashes(), 0);
    }
}

// Writers encrypt on many threads at once, through the pass phrase and through one shared
// prepared key; every result must equal the single-threaded one.
TEST_F(EncryptEngineTest, ConcurrentConversionsGiveTheSingleThreadedResults) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::string> texts, ciphers;
    for (int t = 0; t < kThreads; ++t) {
        texts.push_back("thread " + std::to_string(t) + " line\r\n");
        // Taken before any thread starts, as the single-threaded reference.
        ciphers.push_back(Encrypt(kPass, texts.back()));
    }
    CryptoProvider::Handle key = 0;
    ASSERT_EQ(m_Engine.PrepareKey(kPass, &key), kStatusOk);
    // One counter per thread, each written by its own thread only, so no lock is needed; they are
    // read after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            // Odd threads share the prepared key and even ones use the pass phrase, four of each.
            // Enciphering advances an RC4 key's state, so if calls worked on the shared key itself
            // and not on a copy, their texts would differ from the reference.
            const bool prepared = t % 2 == 1;
            for (int round = 0; round < kRounds; ++round) {
                CString cipher, plain;
                const int32_t encrypted =
                    prepared ? m_Engine.EncryptWithKey(key, texts[t].c_str(), cipher)
                             : m_Engine.Encrypt(kPass, texts[t].c_str(), cipher);
                const int32_t decrypted = prepared ? m_Engine.DecryptWithKey(key, cipher, plain)
                                                   : m_Engine.Decrypt(kPass, cipher, plain);
                if (encrypted != kStatusOk || cipher.str() != ciphers[t] ||
                    decrypted != kStatusOk || plain.str() != texts[t]) {
                    ++mismatches[t];
                }
            }
        });
    }
    // The joins must come before ReleaseKey, since the odd threads use the key until they end.
    for (std::thread& thread : threads) thread.join();
    m_Engine.ReleaseKey(key);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace Pellix
