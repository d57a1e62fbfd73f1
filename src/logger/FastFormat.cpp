// FastFormat: %d, %s and %.Nf printed by hand.
//
// A double is printed from its exact binary value: the integer part, and the fraction scaled by
// 10^N and rounded to nearest with ties to even, which is what a correctly rounding printf does
// in the default rounding mode.
#include "logger/FastFormat.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "format/Decimal.h"

namespace Pellix {

namespace {

constexpr uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr int kMaxPrecision = 6;

// An unsigned 128-bit number as two halves, enough for a 53-bit fraction times 10^6.
struct Wide {
    uint64_t hi;
    uint64_t lo;
};

// k * t for k < 2^64 and t < 2^32.
Wide Multiply(uint64_t k, uint32_t t) {
    const uint64_t low = (k & 0xffffffffu) * t;
    const uint64_t mid = (k >> 32) * t;
    Wide w;
    w.lo = low + (mid << 32);
    w.hi = (mid >> 32) + (w.lo < low ? 1u : 0u);
    return w;
}

// round(k * 2^-q * 10^precision) with ties to even, for k < 2^53 and 0 < q. The even digit is
// the last one printed: with precision 0 that is the last digit of `whole`.
uint64_t ScaledFraction(uint64_t k, int q, int precision, uint64_t whole) {
    const Wide p = Multiply(k, kPowersOfTen[precision]);
    // p < 2^73: from q = 74 on it is below half a unit.
    if (q >= 74) return 0;
    uint64_t quotient;
    bool above;
    bool exactlyHalf;
    if (q >= 64) {
        const int s = q - 64;
        quotient = s == 0 ? p.hi : p.hi >> s;
        // The remainder is (p.hi mod 2^s, p.lo); half is 2^(q-1).
        const uint64_t remHi = s == 0 ? 0 : p.hi & ((uint64_t{1} << s) - 1);
        if (s == 0) {
            above = p.lo > (uint64_t{1} << 63);
            exactlyHalf = p.lo == (uint64_t{1} << 63);
        } else {
            const uint64_t halfHi = uint64_t{1} << (s - 1);
            above = remHi > halfHi || (remHi == halfHi && p.lo != 0);
            exactlyHalf = remHi == halfHi && p.lo == 0;
        }
    } else {
        quotient = (p.lo >> q) | (q == 0 ? 0 : p.hi << (64 - q));
        const uint64_t rem = p.lo & ((uint64_t{1} << q) - 1);
        const uint64_t half = uint64_t{1} << (q - 1);
        above = rem > half;
        exactlyHalf = rem == half;
    }
    const uint64_t lastDigit = precision == 0 ? whole : quotient;
    // Added rather than branched on: whether a fraction rounds up is as good as random, and a
    // mispredicted branch costs more than the whole sum.
    const bool up = above | (exactlyHalf & ((lastDigit & 1u) != 0));
    return quotient + static_cast<uint64_t>(up);
}

// The binary value of a `fraction` in (0, 1) as k * 2^-q, k below 2^53, read from its bits.
void FractionBits(double fraction, uint64_t* k, int* q) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof fraction, "doubles are 64 bits");
    std::memcpy(&bits, &fraction, sizeof bits);
    const int biased = static_cast<int>(bits >> 52) & 0x7ff;
    const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0) {  // subnormal: mantissa * 2^-1074
        *k = mantissa;
        *q = 1074;
    } else {
        *k = mantissa | (uint64_t{1} << 52);
        *q = 1075 - biased;
    }
}

// "%.Nf" of `value` at `out` when it fits before `limit`; returns the end of it, or null when
// it does not fit or is a value this printer declines (not finite, or 2^53 or more in
// magnitude).
char* PutFixed(char* out, const char* limit, double value, int precision) {
    if (!std::isfinite(value)) return nullptr;
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    if (magnitude >= 9007199254740992.0) return nullptr;  // 2^53
    uint64_t whole = static_cast<uint64_t>(magnitude);
    const double fraction = magnitude - static_cast<double>(whole);  // exact
    uint64_t scaled = 0;
    if (fraction != 0.0) {
        uint64_t k = 0;
        int q = 0;
        FractionBits(fraction, &k, &q);
        scaled = ScaledFraction(k, q, precision, whole);
        if (scaled == kPowersOfTen[precision]) {
            scaled = 0;
            ++whole;
        }
    }
    const size_t wholeDigits = DecimalDigits(whole);
    const size_t count =
        (negative ? 1 : 0) + wholeDigits + (precision > 0 ? 1 + static_cast<size_t>(precision) : 0);
    if (count > static_cast<size_t>(limit - out)) return nullptr;
    if (negative) *out++ = '-';
    out = PutDecimal(out, whole, wholeDigits);
    if (precision > 0) {
        *out++ = '.';
        out = PutDecimal(out, scaled, static_cast<size_t>(precision));
    }
    return out;
}

// "%d" of `value` at `out` when it fits before `limit`; returns the end of it, or null.
char* PutInt(char* out, const char* limit, int value) {
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    const size_t digits = DecimalDigits(magnitude);
    if (digits + (value < 0 ? 1 : 0) > static_cast<size_t>(limit - out)) return nullptr;
    if (value < 0) *out++ = '-';
    return PutDecimal(out, magnitude, digits);
}

// The length of the run of `text` before its first `stop` or zero byte, when that is at most
// `most`; else some length above `most`. Reads no byte past the run's end, or the byte
// `most` + 1 bytes on.
size_t RunBeforeBytewise(const char* text, char stop, size_t most) {
    for (size_t i = 0; i <= most; ++i) {
        if (text[i] == stop || text[i] == '\0') return i;
    }
    return most + 1;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PELLIX_FORMAT_VECTORS 1

typedef char Chars16 __attribute__((vector_size(16)));
// A block of bytes as it lies in memory, whatever their type.
typedef char AnyChars16 __attribute__((vector_size(16), may_alias));

// The byte places of `bytes` that hold `stop` or a zero, as the bits of a mask.
__attribute__((target("sse2"), always_inline)) inline unsigned StopsIn(Chars16 bytes,
                                                                       Chars16 stops) {
    const Chars16 found = reinterpret_cast<Chars16>((bytes == stops) | (bytes == Chars16{}));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(found));
}

// RunBeforeBytewise, sixteen bytes a step. It reads the whole 16-byte aligned blocks that hold
// the run and its end, bytes past the end too: an aligned block never spans two pages, so it
// is readable wherever one of its bytes is. Those bytes belong to nobody the caller named, so
// the sanitizers, which would report them, are kept out of this one function.
__attribute__((target("sse2"), no_sanitize("address", "thread"))) size_t RunBeforeVectors(
    const char* text, char stop, size_t most) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    const unsigned skip = static_cast<unsigned>(address & 15u);
    const AnyChars16* block = reinterpret_cast<const AnyChars16*>(text - skip);
    const Chars16 stops = Chars16{} + stop;
    const unsigned first = StopsIn(*block, stops) >> skip;
    if (first != 0) return static_cast<size_t>(__builtin_ctz(first));
    size_t length = 16 - skip;
    for (; length <= most; length += 16) {
        const unsigned found = StopsIn(*++block, stops);
        if (found != 0) return length + static_cast<size_t>(__builtin_ctz(found));
    }
    return length;
}

// A block of bytes at any address, as it lies in memory.
typedef char LooseChars16 __attribute__((vector_size(16), may_alias, aligned(1)));

// Copies the `n` bytes at `from` to `to`, which has room for `room` bytes. A run of at most 16
// bytes is moved as one 16-byte block where that block lies on the page of its first byte and
// within the room, which costs less than a call into the C library: the bytes read past the run
// are on a readable page, and those written past it land where later output goes or none
// does. They belong to nobody the caller named, so the sanitizers are kept out of this one
// function.
__attribute__((no_sanitize("address", "thread"))) void CopyRun(char* to, const char* from, size_t n,
                                                               size_t room) {
    constexpr uintptr_t kPage = 4096;
    if (n <= 16 && room >= 16 && (reinterpret_cast<uintptr_t>(from) & (kPage - 1)) <= kPage - 16) {
        *reinterpret_cast<LooseChars16*>(to) = *reinterpret_cast<const LooseChars16*>(from);
        return;
    }
    std::memcpy(to, from, n);
}
#else
void CopyRun(char* to, const char* from, size_t n, size_t /*room*/) { std::memcpy(to, from, n); }
#endif

size_t RunBefore(const char* text, char stop, size_t most) {
#ifdef PELLIX_FORMAT_VECTORS
#ifndef __SSE2__
    if (__builtin_cpu_supports("sse2"))
#endif
        return RunBeforeVectors(text, stop, most);
#endif
    return RunBeforeBytewise(text, stop, most);
}

}  // namespace

bool TryFastFormat(char* out, size_t capacity, const char* format, va_list args, size_t* length) {
    // Room for the characters; the last byte of `out` is kept for the terminating zero.
    char* p = out;
    const char* const limit = out + (capacity - 1);
    bool roundingChecked = false;
    const char* f = format;
    for (;;) {
        const size_t left = static_cast<size_t>(limit - p);
        const size_t plain = RunBefore(f, '%', left);
        if (plain > left) return false;
        CopyRun(p, f, plain, left);
        p += plain;
        if (f[plain] == '\0') break;
        f += plain + 1;
        if (*f == '%') {
            if (p == limit) return false;
            *p++ = '%';
            f += 1;
        } else if (*f == 'd') {
            p = PutInt(p, limit, va_arg(args, int));
            if (p == nullptr) return false;
            f += 1;
        } else if (*f == 's') {
            const char* const text = va_arg(args, const char*);
            if (text == nullptr) return false;
            // Stops looking past the room left: longer text is cut by vsnprintf.
            const size_t textLength = RunBefore(text, '\0', static_cast<size_t>(limit - p));
            if (textLength > static_cast<size_t>(limit - p)) return false;
            CopyRun(p, text, textLength, static_cast<size_t>(limit - p));
            p += textLength;
            f += 1;
        } else if (f[0] == '.' && f[1] >= '0' && f[1] <= '0' + kMaxPrecision && f[2] == 'f') {
            if (!roundingChecked) {
                if (std::fegetround() != FE_TONEAREST) return false;
                roundingChecked = true;
            }
            p = PutFixed(p, limit, va_arg(args, double), f[1] - '0');
            if (p == nullptr) return false;
            f += 3;
        } else {
            return false;
        }
    }
    *p = '\0';
    *length = static_cast<size_t>(p - out);
    return true;
}

}  // namespace Pellix
