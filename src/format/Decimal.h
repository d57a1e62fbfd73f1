// Decimal: unsigned numbers written as decimal digits, two at a time, for the formatters of
// record lines and messages, which print a few numbers in every record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Pellix {

// "00" to "99", back to back.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

namespace DecimalDetail {

template <typename Unsigned>
size_t Digits(Unsigned value) {
    size_t count = 1;
    for (;;) {
        if (value < 10) return count;
        if (value < 100) return count + 1;
        if (value < 1000) return count + 2;
        if (value < 10000) return count + 3;
        value /= 10000;
        count += 4;
    }
}

// For each bit width w of a 32-bit value, (d << 32) + (2^32 - 10^d) where d is the digit count
// of 2^(w-1), and 10^d is a value of that width; else d << 32. Adding the value to its width's
// entry carries into the high half exactly when the value reaches 10^d.
struct DigitCountTable {
    uint64_t entries[33];  // by bit width; entry 0 unused
    constexpr DigitCountTable() : entries() {
        for (int width = 1; width <= 32; ++width) {
            const uint64_t smallest = uint64_t{1} << (width - 1);
            const uint64_t largest = (uint64_t{1} << width) - 1;
            uint64_t digits = 1;
            uint64_t power = 10;
            while (power <= smallest) {
                power *= 10;
                ++digits;
            }
            entries[width] = (digits << 32) + (power <= largest ? (uint64_t{1} << 32) - power : 0);
        }
    }
};
inline constexpr DigitCountTable kDigitCounts;

inline size_t Digits32(uint32_t value) {
#if defined(__GNUC__) || defined(__clang__)
    const int width = 32 - __builtin_clz(value | 1u);
    return static_cast<size_t>((value + kDigitCounts.entries[width]) >> 32);
#else
    return Digits(value);
#endif
}

template <typename Unsigned>
char* Put(char* out, Unsigned value, size_t digits) {
    char* const end = out + digits;
    char* p = end;
    for (; digits >= 2; digits -= 2) {
        p -= 2;
        std::memcpy(p, kDigitPairs + (value % 100) * 2, 2);
        value /= 100;
    }
    if (digits != 0) *--p = static_cast<char>('0' + value % 10);
    return end;
}

}  // namespace DecimalDetail

// The number of decimal digits of `value`; 1 for 0. A value that fits 32 bits is counted from
// its bit width; a wider one is divided, in 64 bits.
inline size_t DecimalDigits(uint32_t value) { return DecimalDetail::Digits32(value); }
inline size_t DecimalDigits(uint64_t value) {
    return value <= UINT32_MAX ? DecimalDetail::Digits32(static_cast<uint32_t>(value))
                               : DecimalDetail::Digits(value);
}

// Writes the `digits` lowest decimal digits of `value` at `out`, with leading zeros when
// `value` has fewer, and returns the end of them.
inline char* PutDecimal(char* out, uint32_t value, size_t digits) {
    return DecimalDetail::Put(out, value, digits);
}
inline char* PutDecimal(char* out, uint64_t value, size_t digits) {
    return value <= UINT32_MAX ? DecimalDetail::Put(out, static_cast<uint32_t>(value), digits)
                               : DecimalDetail::Put(out, value, digits);
}

}  // namespace Pellix
