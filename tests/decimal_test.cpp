// Decimal digits: the digit count and the digits of every width of number, against the C++
// library's own decimal text, at every power of ten and of two and their neighbours, and at
// random values.
#include "format/Decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Pellix {
namespace {

// Every power of ten and of two that fits 64 bits, each with its neighbours, 0 and the largest.
std::vector<uint64_t> EdgeValues() {
    std::vector<uint64_t> values = {0, UINT32_MAX, UINT64_MAX};
    const auto addAround = [&](uint64_t v) {
        values.push_back(v - 1);
        values.push_back(v);
        values.push_back(v + 1);
    };
    for (uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) addAround(power);
    addAround(uint64_t{10000000000000000000u});
    for (int bit = 0; bit < 64; ++bit) addAround(uint64_t{1} << bit);
    return values;
}

void ExpectDecimal(uint64_t value) {
    const std::string want = std::to_string(value);
    ASSERT_EQ(DecimalDigits(value), want.size()) << value;
    char out[24];
    ASSERT_EQ(PutDecimal(out, value, want.size()), out + want.size()) << value;
    ASSERT_EQ(std::string(out, want.size()), want) << value;
    if (value <= UINT32_MAX) {
        const auto narrow = static_cast<uint32_t>(value);
        ASSERT_EQ(DecimalDigits(narrow), want.size()) << value;
        char padded[24];
        const size_t width = want.size() + 2;
        ASSERT_EQ(PutDecimal(padded, narrow, width), padded + width) << value;
        ASSERT_EQ(std::string(padded, width), "00" + want) << value;
    }
}

TEST(DecimalTest, EveryWidthCountsAndPrintsItsDigits) {
    for (const uint64_t value : EdgeValues()) ExpectDecimal(value);
    std::mt19937_64 random(20261226);
    for (int i = 0; i < 200000; ++i) {
        // Values of every bit width alike, not mostly 20-digit ones.
        const int width = static_cast<int>(random() % 64) + 1;
        const uint64_t value = random() >> (64 - width);
        ExpectDecimal(value);
    }
}

}  // namespace
}  // namespace Pellix
