// Fuzz target: the round trip of the line cipher. The input up to its first zero byte is a
// text; the bytes after that zero, up to the next one, a pass phrase (the default pass phrase
// when there are none). Encrypting a non-empty text and decrypting the cipher text gives the
// text back, through the engine under the pass phrase and through the message cipher under the
// working key, with and without the line end that a stored line carries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "FuzzCipher.h"

namespace {

using namespace Pellix;

bool IsCipherText(const std::string& text) {
    for (const char c : text) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '+' && c != '/' && c != '=') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.c_str();
    if (text.empty()) return 0;
    const size_t zero = input.find('\0');
    std::string passPhrase = zero == std::string::npos ? "" : input.c_str() + zero + 1;
    if (passPhrase.empty()) passPhrase = kDefaultPassPhrase;

    const CEncryptEngine& engine = FuzzEngine();
    CString cipherText;
    FUZZ_CHECK(engine.Encrypt(passPhrase.c_str(), text.c_str(), cipherText) == kStatusOk,
               "Encrypt");
    // The text and its zero byte, in Base64.
    FUZZ_CHECK(cipherText.str().size() == (text.size() + 1 + 2) / 3 * 4, "cipher text length");
    FUZZ_CHECK(IsCipherText(cipherText.str()), "cipher text alphabet");
    CString plain;
    FUZZ_CHECK(engine.Decrypt(passPhrase.c_str(), cipherText, plain) == kStatusOk, "Decrypt");
    FUZZ_CHECK(plain.str() == text, "Decrypt gives the text back");

    const CMessageCipher& cipher = FuzzCipher();
    CString message;
    FUZZ_CHECK(cipher.EncryptMessage(CString(text), message) == 1, "EncryptMessage");
    CString workingKey;
    FUZZ_CHECK(cipher.WorkingKey(workingKey) == kStatusOk, "working key");
    CString derived;
    FUZZ_CHECK(engine.Encrypt(workingKey, text.c_str(), derived) == kStatusOk, "Encrypt");
    FUZZ_CHECK(message.str() == derived.str(), "a prepared key encrypts as a derived one");
    CString back;
    FUZZ_CHECK(cipher.DecryptMessage(message, back) == 1, "DecryptMessage");
    FUZZ_CHECK(back.str() == text, "DecryptMessage gives the text back");
    CString stored;
    FUZZ_CHECK(cipher.DecryptMessage(message + "\r\n", stored) == 1, "a stored line");
    FUZZ_CHECK(stored.str() == text, "the line end of a stored line changes nothing");
    return 0;
}
