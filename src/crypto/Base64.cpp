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

// The scalar encoder from byte `i` and character `out` on, to the end of the bytes.
size_t EncodeFrom(const uint8_t* bytes, size_t count, size_t i, char* out, char* const begin) {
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

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PELLIX_BASE64_VECTORS 1

typedef signed char Bytes16 __attribute__((vector_size(16)));
typedef char Chars16 __attribute__((vector_size(16)));
typedef short Shorts8 __attribute__((vector_size(16)));
typedef uint16_t Halves8 __attribute__((vector_size(16)));
typedef uint32_t Words4 __attribute__((vector_size(16)));

// The bytes of `table` at the places `picks` (a place with its high bit set picks 0).
__attribute__((target("ssse3"), always_inline)) inline Bytes16 Shuffle(Bytes16 table,
                                                                       Bytes16 picks) {
    return reinterpret_cast<Bytes16>(__builtin_ia32_pshufb128(reinterpret_cast<Chars16>(table),
                                                              reinterpret_cast<Chars16>(picks)));
}

// Four groups a step with SSSE3, while sixteen bytes can be read. Each group's three bytes
// a, b, c are spread to a 32-bit lane as b, a, c, b; two 16-bit multiplications move its four
// 6-bit values into the lane's four bytes, in order; and each value becomes its character by
// adding the offset of its range of the alphabet. Returns the bytes encoded, a multiple of 12;
// the characters of step s end at 16(s + 1), before the bytes of the next step begin, also
// when the bytes lie inside `out` as declared.
__attribute__((target("ssse3"))) size_t EncodeVectors(const uint8_t* bytes, size_t count,
                                                      char* out) {
    const Bytes16 spread = {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10};
    // The first and third values (a's top six bits, b's low four and c's top two) are moved
    // down by a high multiplication, the second and fourth up by a low one.
    const Words4 highBits = {0x0fc0fc00, 0x0fc0fc00, 0x0fc0fc00, 0x0fc0fc00};
    const Words4 highFactors = {0x04000040, 0x04000040, 0x04000040, 0x04000040};
    const Words4 lowBits = {0x003f03f0, 0x003f03f0, 0x003f03f0, 0x003f03f0};
    const Words4 lowFactors = {0x01000010, 0x01000010, 0x01000010, 0x01000010};
    // The offset of each range, chosen by the value's place: 0 for 26-51, 1-12 for 52-63
    // (the digits, '+' and '/'), 13 for 0-25.
    const Bytes16 offsets = {'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                             '/' - 63, 'A',      0,        0};
    size_t i = 0;
    for (; i + 16 <= count; i += 12, out += 16) {
        Bytes16 loaded;
        std::memcpy(&loaded, bytes + i, sizeof loaded);
        const Words4 lanes = reinterpret_cast<Words4>(Shuffle(loaded, spread));
        const Words4 high = reinterpret_cast<Words4>(__builtin_ia32_pmulhuw128(
            reinterpret_cast<Shorts8>(lanes & highBits), reinterpret_cast<Shorts8>(highFactors)));
        const Words4 low = reinterpret_cast<Words4>(reinterpret_cast<Halves8>(lanes & lowBits) *
                                                    reinterpret_cast<Halves8>(lowFactors));
        const Bytes16 values = reinterpret_cast<Bytes16>(high | low);
        const Bytes16 place = ((values - 51) & (values > 51)) | (13 & (values < 26));
        const Bytes16 text = values + Shuffle(offsets, place);
        std::memcpy(out, &text, sizeof text);
    }
    return i;
}
#endif

}  // namespace

size_t EncodeBase64Into(const uint8_t* bytes, size_t count, char* out) {
#ifdef PELLIX_BASE64_VECTORS
    if (count >= 16 && __builtin_cpu_supports("ssse3")) {
        const size_t done = EncodeVectors(bytes, count, out);
        return EncodeFrom(bytes, count, done, out + done / 3 * 4, out);
    }
#endif
    return EncodeFrom(bytes, count, 0, out, out);
}

size_t TEST_EncodeBase64IntoWithoutVectors(const uint8_t* bytes, size_t count, char* out) {
    return EncodeFrom(bytes, count, 0, out, out);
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
