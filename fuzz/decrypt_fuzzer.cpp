// Fuzz target: decryption of arbitrary text. The input up to its first zero byte is the cipher
// text; the bytes after that zero, up to the next one, are a pass phrase for the engine's
// Decrypt. Without an integrity check every non-empty text decrypts with success; the text
// given back holds no zero byte and is no longer than the bytes decoded. DecryptMessage (a
// prepared key) and Decrypt under the working key (a key derived per call) must agree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "FuzzCipher.h"

namespace {

using namespace Pellix;

// Decrypts under `passPhrase` and checks what any decryption must give.
void CheckDecrypt(const char* passPhrase, const std::string& cipher, CString* plain) {
    const CEncryptEngine& engine = FuzzEngine();
    *plain = "unchanged";
    const int32_t status = engine.Decrypt(passPhrase, cipher.c_str(), *plain);
    if (cipher.empty() || *passPhrase == '\0') {
        FUZZ_CHECK(status == E_INVALIDARG_STATUS, "an empty argument is refused");
        FUZZ_CHECK(plain->str() == "unchanged", "a refused call leaves the output");
        return;
    }
    FUZZ_CHECK(status == kStatusOk, "any text decrypts");
    FUZZ_CHECK(plain->str().size() <= cipher.size() / 4 * 3 + 2, "no more bytes than decoded");
    FUZZ_CHECK(plain->str().find('\0') == std::string::npos, "the text ends at a zero byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string cipherText = input.c_str();
    const size_t zero = input.find('\0');
    const std::string passPhrase = zero == std::string::npos ? "" : input.c_str() + zero + 1;

    CString direct;
    CheckDecrypt(kDefaultPassPhrase, cipherText, &direct);
    if (!passPhrase.empty()) CheckDecrypt(passPhrase.c_str(), cipherText, &direct);

    const CMessageCipher& cipher = FuzzCipher();
    CString workingKey;
    FUZZ_CHECK(cipher.WorkingKey(workingKey) == kStatusOk, "working key");
    CString derived;
    CheckDecrypt(workingKey.GetString(), cipherText, &derived);

    CString message("unchanged");
    const int result = cipher.DecryptMessage(CString(cipherText), message);
    if (cipherText.empty()) {
        FUZZ_CHECK(result == 0 && message.str() == "unchanged", "an empty text is refused");
        return 0;
    }
    FUZZ_CHECK(result == 1, "DecryptMessage of any text succeeds");
    FUZZ_CHECK(message.str() == derived.str(), "a prepared key decrypts as a derived one");

    CString line("unchanged");
    FUZZ_CHECK(cipher.DecryptLine(cipherText.c_str(), line) == kStatusOk, "DecryptLine succeeds");
    FUZZ_CHECK(line.str() == derived.str(), "DecryptLine decrypts as DecryptMessage");
    return 0;
}
