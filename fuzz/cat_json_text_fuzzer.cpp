// Fuzz target: pellix-cat's JSON string literals of arbitrary bytes. The literal is valid
// UTF-8, holds no raw control character, quote or backslash inside, uses only the escapes
// \" \\ and \u00XX, and gives the bytes back when each \u00XX is read as the byte XX.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "reader/JsonText.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 sequence at `at`, 0 when it is not a well-formed one (RFC 3629).
size_t Utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = value << 6 | (byte(i) & 0x3Fu);
    }
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string json = "prefix";
    Pellix::Cat::AppendJsonString(&json, bytes);
    FUZZ_CHECK(json.compare(0, 6, "prefix") == 0, "appends");
    const std::string_view literal = std::string_view(json).substr(6);
    FUZZ_CHECK(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"', "quoted");

    std::string back;
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    for (size_t i = 0; i < inner.size();) {
        const auto c = static_cast<unsigned char>(inner[i]);
        FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != '"', "no raw control character or quote");
        if (c == '\\') {
            FUZZ_CHECK(i + 1 < inner.size(), "a whole escape");
            const char kind = inner[i + 1];
            if (kind == '"' || kind == '\\') {
                back.push_back(kind);
                i += 2;
                continue;
            }
            FUZZ_CHECK(kind == 'u' && i + 6 <= inner.size() && inner.substr(i + 2, 2) == "00",
                       "only \\u00XX besides \\\" and \\\\");
            const int high = HexValue(inner[i + 4]);
            const int low = HexValue(inner[i + 5]);
            FUZZ_CHECK(high >= 0 && low >= 0, "hexadecimal digits");
            back.push_back(static_cast<char>(high << 4 | low));
            i += 6;
            continue;
        }
        const size_t n = Utf8Length(inner, i);
        FUZZ_CHECK(n != 0, "valid UTF-8");
        back.append(inner.substr(i, n));
        i += n;
    }
    FUZZ_CHECK(back == bytes, "the bytes come back");
    return 0;
}
