// Fuzz target: pellix-cat's reading of content files. Byte 0 of the input picks the form: bit
// 0 clear, the rest is a plain content file, read back unchanged; bit 0 set and bit 1 clear,
// the rest is an encrypted content file, read without a crash, and the reader's count of
// decoded bytes agrees with the engine's Base64 decoder; bits 0 and 1 set, the rest, split at
// its zero bytes, is a series of content records that are written as the library writes them
// (one cipher-text line each) and must read back joined.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzCipher.h"
#include "FuzzDecrypter.h"
#include "FuzzTempDir.h"
#include "crypto/Base64.h"
#include "platform/Env.h"
#include "reader/ContentFile.h"

namespace {

using namespace Pellix;
using namespace Pellix::Cat;

std::string PathOf(bool encrypted) {
    return FuzzTempDir() + Env::Default()->PathSeparator() + "20240226_1" +
           (encrypted ? ".log.enc" : ".log");
}

ContentResult Read(bool encrypted, std::string* payload) {
    std::string problem;
    return ReadContentFile(Env::Default(), PathOf(encrypted), encrypted, &FuzzDecrypter(), payload,
                           &problem);
}

void CheckDecodedLength(const std::string& text) {
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[text.size()]);
    size_t count = 0;
    FUZZ_CHECK(DecodeBase64(text.data(), text.size(), bytes.get(), &count), "decode");
    FUZZ_CHECK(DecodedLength(text) == count, "the reader counts the bytes the engine decodes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string payload;
    if ((data[0] & 1) == 0) {
        WriteFuzzFile(PathOf(false), rest.data(), rest.size());
        FUZZ_CHECK(Read(false, &payload) == ContentResult::kOk, "a plain file reads");
        FUZZ_CHECK(payload == rest, "unchanged");
        return 0;
    }
    if ((data[0] & 2) == 0) {
        CheckDecodedLength(rest);
        WriteFuzzFile(PathOf(true), rest.data(), rest.size());
        const ContentResult result = Read(true, &payload);
        FUZZ_CHECK(result == ContentResult::kOk || result == ContentResult::kNotDecrypted,
                   "an encrypted file reads or does not decrypt");
        return 0;
    }

    std::string file;
    std::string joined;
    for (size_t begin = 0; begin <= rest.size();) {
        size_t end = rest.find('\0', begin);
        if (end == std::string::npos) end = rest.size();
        const std::string record = rest.substr(begin, end - begin);
        begin = end + 1;
        if (record.empty()) continue;
        CString cipher;
        FUZZ_CHECK(FuzzCipher().EncryptMessage(CString(record), cipher) == 1, "encrypt");
        file += cipher.str() + "\r\n";
        joined += record;
    }
    WriteFuzzFile(PathOf(true), file.data(), file.size());
    FUZZ_CHECK(Read(true, &payload) == ContentResult::kOk, "written records read");
    FUZZ_CHECK(payload == joined, "the records come back joined");
    return 0;
}
