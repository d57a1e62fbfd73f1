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

namespace Pellix {

namespace {

constexpr uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr int kMaxPrecision = 6;

// Writes the decimal digits of `value` ending just before `end`; returns where they begin.
char* DigitsBackwards(char* end, uint64_t value) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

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
    if (above || (exactlyHalf && (lastDigit & 1u) != 0)) ++quotient;
    return quotient;
}

// "%.Nf" of a finite `value` below 2^53 in magnitude into `buffer` (room for 64 characters);
// returns the characters written, or 0 when the value is one this printer declines.
size_t PrintFixed(double value, int precision, char* buffer) {
    if (!std::isfinite(value)) return 0;
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    if (magnitude >= 9007199254740992.0) return 0;  // 2^53
    uint64_t whole = static_cast<uint64_t>(magnitude);
    const double fraction = magnitude - static_cast<double>(whole);  // exact
    uint64_t scaled = 0;
    if (fraction != 0.0) {
        int exponent = 0;
        const double mantissa = std::frexp(fraction, &exponent);  // fraction = mantissa * 2^e
        const uint64_t k = static_cast<uint64_t>(std::ldexp(mantissa, 53));
        scaled = ScaledFraction(k, 53 - exponent, precision, whole);
        if (scaled == kPowersOfTen[precision]) {
            scaled = 0;
            ++whole;
        }
    }
    char digits[48];
    char* const end = digits + sizeof digits;
    char* p = end;
    if (precision > 0) {
        for (int i = 0; i < precision; ++i) {
            *--p = static_cast<char>('0' + scaled % 10);
            scaled /= 10;
        }
        *--p = '.';
    }
    p = DigitsBackwards(p, whole);
    if (negative) *--p = '-';
    const size_t count = static_cast<size_t>(end - p);
    std::memcpy(buffer, p, count);
    return count;
}

size_t PrintInt(int value, char* buffer) {
    char digits[16];
    char* const end = digits + sizeof digits;
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char* p = DigitsBackwards(end, magnitude);
    if (value < 0) *--p = '-';
    const size_t count = static_cast<size_t>(end - p);
    std::memcpy(buffer, p, count);
    return count;
}

}  // namespace

bool TryFastFormat(char* out, size_t capacity, const char* format, va_list args, size_t* length) {
    // Room for the characters; the last byte of `out` is kept for the terminating zero.
    const size_t room = capacity - 1;
    size_t used = 0;
    bool roundingChecked = false;
    const char* f = format;
    for (;;) {
        const char* percent = std::strchr(f, '%');
        const size_t plain = percent == nullptr ? std::strlen(f) : static_cast<size_t>(percent - f);
        if (plain > room - used) return false;
        std::memcpy(out + used, f, plain);
        used += plain;
        if (percent == nullptr) break;
        f = percent + 1;
        char field[64];
        size_t fieldLength = 0;
        const char* text = field;
        if (*f == '%') {
            field[0] = '%';
            fieldLength = 1;
            f += 1;
        } else if (*f == 'd') {
            fieldLength = PrintInt(va_arg(args, int), field);
            f += 1;
        } else if (*f == 's') {
            text = va_arg(args, const char*);
            if (text == nullptr) return false;
            // Stops looking one past the room left: longer text is cut by vsnprintf.
            const void* zero = std::memchr(text, '\0', room - used + 1);
            if (zero == nullptr) return false;
            fieldLength = static_cast<size_t>(static_cast<const char*>(zero) - text);
            f += 1;
        } else if (f[0] == '.' && f[1] >= '0' && f[1] <= '0' + kMaxPrecision && f[2] == 'f') {
            if (!roundingChecked) {
                if (std::fegetround() != FE_TONEAREST) return false;
                roundingChecked = true;
            }
            fieldLength = PrintFixed(va_arg(args, double), f[1] - '0', field);
            if (fieldLength == 0) return false;
            f += 3;
        } else {
            return false;
        }
        if (fieldLength > room - used) return false;
        std::memcpy(out + used, text, fieldLength);
        used += fieldLength;
    }
    out[used] = '\0';
    *length = used;
    return true;
}

}  // namespace Pellix
