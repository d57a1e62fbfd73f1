// Fuzz target: DecodeBase64 on arbitrary text. The output buffer is exactly as long as the
// text, so a write past the count's bound is a sanitizer report; the count must follow from
// the number of alphabet characters alone, and the decoded bytes must survive a round through
// EncodeBase64.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "crypto/Base64.h"

namespace {

bool InAlphabet(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Bytes given by k counted characters: three per full group, floor(6r / 8) for the r left.
size_t DecodedCount(size_t k) {
    static const size_t kTail[4] = {0, 0, 1, 2};
    return k / 4 * 3 + kTail[k % 4];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Pellix;
    const char* text = reinterpret_cast<const char*>(data);
    size_t counted = 0;
    for (size_t i = 0; i < size; ++i) counted += InAlphabet(data[i]) ? 1 : 0;

    // new[] gives a pointer also for 0 bytes, as the decoder requires.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    size_t count = size + 1;
    FUZZ_CHECK(DecodeBase64(text, size, bytes.get(), &count), "decoding reports success");
    FUZZ_CHECK(count <= size, "the count never exceeds the length");
    FUZZ_CHECK(count == DecodedCount(counted), "count from the alphabet characters");

    CString encoded;
    FUZZ_CHECK(EncodeBase64(bytes.get(), count, encoded), "encoding reports success");
    const size_t length = static_cast<size_t>(encoded.GetLength());
    FUZZ_CHECK(length == (count + 2) / 3 * 4, "encoded length");

    std::unique_ptr<uint8_t[]> again(new uint8_t[length]);
    size_t againCount = length + 1;
    FUZZ_CHECK(DecodeBase64(encoded.GetString(), length, again.get(), &againCount),
               "decoding the encoding");
    FUZZ_CHECK(againCount == count, "the encoding decodes to as many bytes");
    FUZZ_CHECK(count == 0 || std::memcmp(again.get(), bytes.get(), count) == 0,
               "the encoding decodes to the same bytes");
    return 0;
}
