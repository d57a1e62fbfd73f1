// Base64: the two encoders over one table of character pairs, and the lenient decoder.
#include "crypto/Base64.h"

#include <cstring>
#include <string>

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

// The two characters of every 12-bit value, so that a group of three bytes takes two lookups.
struct PairTable {
    constexpr PairTable() : text{} {
        for (int v = 0; v < 4096; ++v) {
            text[v][0] = kAlphabet[v >> 6];
            text[v][1] = kAlphabet[v & 63];
        }
    }
    char text[4096][2];
};

constexpr PairTable kPairs;

// The eight bytes at `bytes` as one number, the first byte highest.
uint64_t BigEndianWord(const uint8_t* bytes) {
    // Spelled out, so that compilers make it one load and a byte swap.
    return uint64_t{bytes[0]} << 56 | uint64_t{bytes[1]} << 48 | uint64_t{bytes[2]} << 40 |
           uint64_t{bytes[3]} << 32 | uint64_t{bytes[4]} << 24 | uint64_t{bytes[5]} << 16 |
           uint64_t{bytes[6]} << 8 | uint64_t{bytes[7]};
}

}  // namespace

size_t EncodeBase64Into(const uint8_t* bytes, size_t count, char* out) {
    char* const begin = out;
    size_t i = 0;
    // Two groups at a time while eight bytes can be read: their 48 bits are the word's top ones,
    // four pairs of characters. The characters end before the next two groups begin, also when
    // the bytes lie inside `out` as declared.
    for (; i + 8 <= count; i += 6) {
        const uint64_t word = BigEndianWord(bytes + i);
        std::memcpy(out, kPairs.text[word >> 52], 2);
        std::memcpy(out + 2, kPairs.text[(word >> 40) & 0xFFF], 2);
        std::memcpy(out + 4, kPairs.text[(word >> 28) & 0xFFF], 2);
        std::memcpy(out + 6, kPairs.text[(word >> 16) & 0xFFF], 2);
        out += 8;
    }
    for (; i + 3 <= count; i += 3) {
        const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                               static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        std::memcpy(out, kPairs.text[group >> 12], 2);
        std::memcpy(out + 2, kPairs.text[group & 0xFFF], 2);
        out += 4;
    }
    if (i < count) {
        // One or two bytes left: two or three characters, the rest of the group is "=".
        const bool two = i + 1 < count;
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (two) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 63];
        out[2] = two ? kAlphabet[(group >> 6) & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    return static_cast<size_t>(out - begin);
}

bool EncodeBase64(const uint8_t* bytes, size_t count, CString& text) {
    if (bytes == nullptr) return false;
    std::string out((count + 2) / 3 * 4, '\0');
    if (!out.empty()) (void)EncodeBase64Into(bytes, count, &out[0]);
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
