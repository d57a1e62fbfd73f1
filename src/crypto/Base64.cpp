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

// EncodeBase64Masked a piece at a time: the masked bytes of each piece (a multiple of three
// but the last) gathered on the stack, then encoded. Never inlined, so that the dispatch to the
// vector steps saves no registers for it.
[[gnu::noinline]] size_t EncodeMaskedPieces(const uint8_t* text, size_t length, const uint8_t* mask,
                                            char* out) {
    char* const begin = out;
    const size_t count = length + 1;
    uint8_t piece[48];
    for (size_t i = 0; i < count;) {
        const size_t n = count - i < sizeof piece ? count - i : sizeof piece;
        for (size_t k = 0; k < n; ++k) {
            const bool inText = i + k < length;
            if (inText && text[i + k] == 0) return 0;
            piece[k] = static_cast<uint8_t>((inText ? text[i + k] : 0) ^ mask[i + k]);
        }
        out += EncodeFrom(piece, n, 0, out, out);
        i += n;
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
typedef signed char Bytes32 __attribute__((vector_size(32)));
typedef char Chars32 __attribute__((vector_size(32)));
typedef short Shorts16 __attribute__((vector_size(32)));
typedef uint16_t Halves16 __attribute__((vector_size(32)));
typedef uint32_t Words8 __attribute__((vector_size(32)));

// The bytes of `table` at the places `picks` (a place with its high bit set picks 0).
__attribute__((target("ssse3"), always_inline)) inline Bytes16 Shuffle(Bytes16 table,
                                                                       Bytes16 picks) {
    return reinterpret_cast<Bytes16>(__builtin_ia32_pshufb128(reinterpret_cast<Chars16>(table),
                                                              reinterpret_cast<Chars16>(picks)));
}

// Twelve bytes (the first twelve of `loaded`) as their sixteen characters, with SSSE3. Each
// group's three bytes a, b, c are spread to a 32-bit lane as b, a, c, b; two 16-bit
// multiplications move its four 6-bit values into the lane's four bytes, in order; and each
// value becomes its character by adding the offset of its range of the alphabet.
__attribute__((target("ssse3"), always_inline)) inline Bytes16 EncodeStep(Bytes16 loaded) {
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
    const Words4 lanes = reinterpret_cast<Words4>(Shuffle(loaded, spread));
    const Words4 high = reinterpret_cast<Words4>(__builtin_ia32_pmulhuw128(
        reinterpret_cast<Shorts8>(lanes & highBits), reinterpret_cast<Shorts8>(highFactors)));
    const Words4 low = reinterpret_cast<Words4>(reinterpret_cast<Halves8>(lanes & lowBits) *
                                                reinterpret_cast<Halves8>(lowFactors));
    const Bytes16 values = reinterpret_cast<Bytes16>(high | low);
    const Bytes16 place = ((values - 51) & (values > 51)) | (13 & (values < 26));
    return values + Shuffle(offsets, place);
}

// Four groups a step while sixteen bytes can be read. Returns the bytes encoded, a multiple of
// 12; the characters of step s end at 16(s + 1), before the bytes of the next step begin, also
// when the bytes lie inside `out` as declared.
__attribute__((target("ssse3"))) size_t EncodeVectors(const uint8_t* bytes, size_t count,
                                                      char* out) {
    size_t i = 0;
    for (; i + 16 <= count; i += 12, out += 16) {
        Bytes16 loaded;
        std::memcpy(&loaded, bytes + i, sizeof loaded);
        const Bytes16 text = EncodeStep(loaded);
        std::memcpy(out, &text, sizeof text);
    }
    return i;
}

// EncodeStep on both halves of `loaded` at once with AVX2, whose byte shuffle works within each
// half: twenty-four bytes, the first twelve of each half, as their thirty-two characters.
__attribute__((target("avx2"), always_inline)) inline Bytes32 EncodeWideStep(Bytes32 loaded) {
    const Bytes32 spread = {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10};
    const Words8 highBits = Words8{} + 0x0fc0fc00;
    const Words8 highFactors = Words8{} + 0x04000040;
    const Words8 lowBits = Words8{} + 0x003f03f0;
    const Words8 lowFactors = Words8{} + 0x01000010;
    const Bytes32 offsets = {'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A',
                             0,        0,        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                             '/' - 63, 'A',      0,        0};
    const Words8 lanes = reinterpret_cast<Words8>(__builtin_ia32_pshufb256(
        reinterpret_cast<Chars32>(loaded), reinterpret_cast<Chars32>(spread)));
    const Words8 high = reinterpret_cast<Words8>(__builtin_ia32_pmulhuw256(
        reinterpret_cast<Shorts16>(lanes & highBits), reinterpret_cast<Shorts16>(highFactors)));
    const Words8 low = reinterpret_cast<Words8>(reinterpret_cast<Halves16>(lanes & lowBits) *
                                                reinterpret_cast<Halves16>(lowFactors));
    const Bytes32 values = reinterpret_cast<Bytes32>(high | low);
    const Bytes32 place = ((values - 51) & (values > 51)) | (13 & (values < 26));
    return values + reinterpret_cast<Bytes32>(__builtin_ia32_pshufb256(
                        reinterpret_cast<Chars32>(offsets), reinterpret_cast<Chars32>(place)));
}

// Places 0 to 15 and then places that pick 0: from place s on, the picks that move the bytes
// of a block down by s with zeros after them.
constexpr signed char kSlide[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128};

// EncodeBase64Masked with SSSE3 from byte `i` (a multiple of 12) and character `out` on, for a
// text of at least 16 bytes: sixteen bytes of the text and of the mask a step while the text
// has sixteen; then the last 1 to 16 bytes (the zero among them), taken from the sixteen bytes
// of the text and of the mask that end where each ends, moved down to the last group's start
// with zeros after them, so that the last group's characters are those of its bytes alone.
__attribute__((target("ssse3"), always_inline)) inline size_t EncodeMaskedStepsFrom(
    const uint8_t* text, size_t length, const uint8_t* mask, size_t i, char* out, char* const begin,
    Bytes16 zeros) {
    for (; i + 16 <= length; i += 12, out += 16) {
        Bytes16 loaded, key;
        std::memcpy(&loaded, text + i, sizeof loaded);
        std::memcpy(&key, mask + i, sizeof key);
        zeros |= loaded == 0;
        const Bytes16 chars = EncodeStep(loaded ^ key);
        std::memcpy(out, &chars, sizeof chars);
    }
    const size_t rest = length + 1 - i;
    const size_t shift = 17 - rest;  // from 1 to 16
    Bytes16 textEnd, maskEnd, textPicks, maskPicks;
    std::memcpy(&textEnd, text + length - 16, sizeof textEnd);
    // Every byte read is one of the text's, and together they are all of them.
    zeros |= textEnd == 0;
    if (__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(zeros)) != 0) return 0;
    std::memcpy(&maskEnd, mask + length + 1 - 16, sizeof maskEnd);
    std::memcpy(&textPicks, kSlide + shift, sizeof textPicks);
    std::memcpy(&maskPicks, kSlide + shift - 1, sizeof maskPicks);
    const Bytes16 last = Shuffle(textEnd, textPicks) ^ Shuffle(maskEnd, maskPicks);
    Bytes16 chars[2] = {EncodeStep(last), Bytes16{}};
    if (rest > 12) {
        const Bytes16 fromTwelve = {12,   13,   14,   15,   -128, -128, -128, -128,
                                    -128, -128, -128, -128, -128, -128, -128, -128};
        chars[1] = EncodeStep(Shuffle(last, fromTwelve));
    }
    const size_t written = (rest + 2) / 3 * 4;
    std::memcpy(out, chars, written);
    out += written;
    if (rest % 3 != 0) out[-1] = '=';
    if (rest % 3 == 1) out[-2] = '=';
    return static_cast<size_t>(out - begin);
}

__attribute__((target("ssse3"))) size_t EncodeMaskedVectors(const uint8_t* text, size_t length,
                                                            const uint8_t* mask, char* out) {
    return EncodeMaskedStepsFrom(text, length, mask, 0, out, out, Bytes16{});
}

// EncodeMaskedVectors with AVX2: two of its steps at once while twenty-eight bytes of the text
// can be read (the second step's sixteen from twelve bytes on).
__attribute__((target("avx2"))) size_t EncodeMaskedWide(const uint8_t* text, size_t length,
                                                        const uint8_t* mask, char* out) {
    char* const begin = out;
    size_t i = 0;
    Bytes16 zeros = {};
    for (; i + 28 <= length; i += 24, out += 32) {
        Bytes16 first, second, firstKey, secondKey;
        std::memcpy(&first, text + i, sizeof first);
        std::memcpy(&second, text + i + 12, sizeof second);
        std::memcpy(&firstKey, mask + i, sizeof firstKey);
        std::memcpy(&secondKey, mask + i + 12, sizeof secondKey);
        zeros |= (first == 0) | (second == 0);
        const Bytes32 loaded = __builtin_shufflevector(
            first ^ firstKey, second ^ secondKey, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
            15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        const Bytes32 chars = EncodeWideStep(loaded);
        std::memcpy(out, &chars, sizeof chars);
    }
    return EncodeMaskedStepsFrom(text, length, mask, i, out, begin, zeros);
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

size_t EncodeBase64Masked(const uint8_t* text, size_t length, const uint8_t* mask, char* out) {
#ifdef PELLIX_BASE64_VECTORS
    if (length >= 16) {
        if (__builtin_cpu_supports("avx2")) return EncodeMaskedWide(text, length, mask, out);
        if (__builtin_cpu_supports("ssse3")) return EncodeMaskedVectors(text, length, mask, out);
    }
#endif
    return EncodeMaskedPieces(text, length, mask, out);
}

size_t TEST_EncodeBase64MaskedWithoutVectors(const uint8_t* text, size_t length,
                                             const uint8_t* mask, char* out) {
    return EncodeMaskedPieces(text, length, mask, out);
}

size_t TEST_EncodeBase64MaskedWithoutWideSteps(const uint8_t* text, size_t length,
                                               const uint8_t* mask, char* out) {
#ifdef PELLIX_BASE64_VECTORS
    if (length >= 16 && __builtin_cpu_supports("ssse3")) {
        return EncodeMaskedVectors(text, length, mask, out);
    }
#endif
    return EncodeMaskedPieces(text, length, mask, out);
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
