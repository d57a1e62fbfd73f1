// Base64 of cipher text: the standard alphabet (RFC 4648, table 1), no line breaks on output,
// and a lenient decoder that skips every character outside the alphabet.
#include <string>

#include "crypto/CEncryptEngine.h"

namespace Pellix {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
    constexpr DecodeTable() : value{} {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
    signed char value[256];
};

constexpr DecodeTable kDecode;

}  // namespace

bool EncodeBase64(const uint8_t* bytes, size_t count, CString& text) {
    if (bytes == nullptr) return false;
    std::string out((count + 2) / 3 * 4, '=');
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                               static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        out[o++] = kAlphabet[group >> 18];
        out[o++] = kAlphabet[(group >> 12) & 63];
        out[o++] = kAlphabet[(group >> 6) & 63];
        out[o++] = kAlphabet[group & 63];
    }
    if (i < count) {
        // One or two bytes left: two or three characters, the rest of the group stays "=".
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < count) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        out[o++] = kAlphabet[group >> 18];
        out[o++] = kAlphabet[(group >> 12) & 63];
        if (i + 1 < count) out[o] = kAlphabet[(group >> 6) & 63];
    }
    text.str().swap(out);
    return true;
}

bool DecodeBase64(const char* text, size_t length, uint8_t* bytes, size_t* count) {
    if (text == nullptr || bytes == nullptr || count == nullptr) return false;
    size_t written = 0;
    uint32_t group = 0;
    int gathered = 0;
    for (size_t i = 0; i < length; ++i) {
        const signed char value = kDecode.value[static_cast<unsigned char>(text[i])];
        if (value < 0) continue;
        group = group << 6 | static_cast<uint32_t>(value);
        if (++gathered == 4) {
            bytes[written++] = static_cast<uint8_t>(group >> 16);
            bytes[written++] = static_cast<uint8_t>(group >> 8);
            bytes[written++] = static_cast<uint8_t>(group);
            group = 0;
            gathered = 0;
        }
    }
    // A short last group of k characters gives floor(6k / 8) bytes from the top of its bits.
    if (gathered >= 2) {
        group <<= 6 * (4 - gathered);
        bytes[written++] = static_cast<uint8_t>(group >> 16);
        if (gathered == 3) bytes[written++] = static_cast<uint8_t>(group >> 8);
    }
    *count = written;
    return true;
}

}  // namespace Pellix
