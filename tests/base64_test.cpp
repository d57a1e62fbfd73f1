// Base64 of cipher text: standard output form, and the lenient decoding rules (characters
// outside the alphabet skipped, "=" no end mark, k characters give floor(6k / 8) bytes).
#include "crypto/Base64.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace Pellix {
namespace {

std::string Encode(const std::string& bytes) {
    CString text;
    EXPECT_TRUE(EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text));
    return text.str();
}

std::string Decode(const std::string& text) {
    std::vector<uint8_t> bytes(text.size() + 1, 0xAA);
    size_t count = 12345;
    EXPECT_TRUE(DecodeBase64(text.data(), text.size(), bytes.data(), &count));
    EXPECT_LE(count, text.size()) << "decoding \"" << text << "\"";
    EXPECT_EQ(bytes[text.size()], 0xAA) << "wrote past the text length for \"" << text << "\"";
    return std::string(bytes.begin(), bytes.begin() + static_cast<long>(count));
}

// RFC 4648, section 10.
constexpr const char* kRfc4648[][2] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, EncodesAndDecodesTheRfc4648Vectors) {
    for (const auto& v : kRfc4648) {
        EXPECT_EQ(Encode(v[0]), v[1]) << "bytes \"" << v[0] << "\"";
        EXPECT_EQ(Decode(v[1]), v[0]) << "text \"" << v[1] << "\"";
    }
}

TEST(Base64Test, EveryByteValueAndLengthRoundTrips) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::string part = bytes.substr(bytes.size() - n);
        const std::string text = Encode(part);
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4) << n << " bytes";
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << n << " bytes";
        EXPECT_EQ(Decode(text), part) << n << " bytes";
    }
}

// The encryption into a caller's buffer keeps the bytes at the end of the text's room and
// encodes them forward over themselves.
TEST(Base64Test, EncodingInPlaceGivesTheSameText) {
    for (size_t n = 0; n <= 40; ++n) {
        std::string bytes;
        for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 73 + 11);
        const size_t length = (n + 2) / 3 * 4;
        std::string room(length + 1, '#');
        room.replace(length - n, n, bytes);
        EXPECT_EQ(
            EncodeBase64Into(reinterpret_cast<const uint8_t*>(&room[length - n]), n, &room[0]),
            length);
        EXPECT_EQ(room, Encode(bytes) + "#") << n << " bytes";
    }
}

// Base64 six bits at a time, the slowest way there is, to hold the encoder's wider steps to.
std::string ReferenceEncode(const std::string& bytes) {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    const size_t bits = bytes.size() * 8;
    for (size_t at = 0; at < bits; at += 6) {
        unsigned value = 0;
        for (size_t b = at; b < at + 6; ++b) {
            const unsigned bit =
                b < bits ? (static_cast<unsigned char>(bytes[b / 8]) >> (7 - b % 8)) & 1u : 0u;
            value = value << 1 | bit;
        }
        text += kAlphabet[value];
    }
    while (text.size() % 4 != 0) text += '=';
    return text;
}

// The encoder into a buffer, with or without the vector steps.
using Encoder = size_t (*)(const uint8_t*, size_t, char*);
const Encoder kEncoders[] = {EncodeBase64Into, TEST_EncodeBase64IntoWithoutVectors};

// Random bytes of every length across several of each encoder's steps (the vector steps take
// 12 bytes at a time and read 16), encoded apart and over themselves from the lowest place the
// encoder allows (ceil(n / 3) into the text).
TEST(Base64Test, EncodingMatchesTheSixBitsAtATimeReference) {
    std::mt19937 random(20261226);
    for (size_t n = 0; n <= 300; ++n) {
        for (int round = 0; round < 8; ++round) {
            std::string bytes(n, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            const std::string expected = ReferenceEncode(bytes);
            EXPECT_EQ(Encode(bytes), expected) << n << " bytes";
            const size_t length = (n + 2) / 3 * 4;
            for (size_t e = 0; e < std::size(kEncoders); ++e) {
                std::string apart(length + 1, '#');
                EXPECT_EQ(
                    kEncoders[e](reinterpret_cast<const uint8_t*>(bytes.data()), n, &apart[0]),
                    length);
                EXPECT_EQ(apart, expected + "#") << n << " bytes, encoder " << e;
                std::string room(length + 1, '#');
                room.replace((n + 2) / 3, n, bytes);
                EXPECT_EQ(
                    kEncoders[e](reinterpret_cast<const uint8_t*>(&room[(n + 2) / 3]), n, &room[0]),
                    length);
                EXPECT_EQ(room, expected + "#") << n << " bytes in place, encoder " << e;
            }
        }
    }
}

// The masked encoders, with and without their vector steps.
using MaskedEncoder = size_t (*)(const uint8_t*, size_t, const uint8_t*, char*);
const MaskedEncoder kMaskedEncoders[] = {EncodeBase64Masked,
                                         TEST_EncodeBase64MaskedWithoutWideSteps,
                                         TEST_EncodeBase64MaskedWithoutVectors};

// The masked encoder against the reference of the text, its zero byte and the mask XORed
// byte by byte, for every length across several vector steps and the tail's every shape. Text
// and mask are exactly as long as declared, so the sanitizers see any read past them.
TEST(Base64Test, MaskedEncodingIsTheReferenceOfTheMaskedTextAndItsZero) {
    std::mt19937 random(20261227);
    for (size_t length = 0; length <= 300; ++length) {
        for (int round = 0; round < 4; ++round) {
            std::vector<uint8_t> text(length), mask(length + 1);
            for (uint8_t& b : text) b = static_cast<uint8_t>(random() % 255 + 1);
            for (uint8_t& b : mask) b = static_cast<uint8_t>(random());
            std::string masked(length + 1, '\0');
            for (size_t k = 0; k <= length; ++k)
                masked[k] = static_cast<char>((k < length ? text[k] : 0) ^ mask[k]);
            const std::string expected = ReferenceEncode(masked);
            for (size_t e = 0; e < std::size(kMaskedEncoders); ++e) {
                std::string out(expected.size() + 1, '#');
                EXPECT_EQ(kMaskedEncoders[e](text.data(), length, mask.data(), &out[0]),
                          expected.size());
                EXPECT_EQ(out, expected + "#") << length << " bytes, encoder " << e;
            }
        }
    }
}

// A zero byte anywhere among the text's bytes, each step's and the tail's places included,
// declines the text.
TEST(Base64Test, MaskedEncodingDeclinesATextHoldingAZeroByte) {
    for (size_t length = 1; length <= 80; ++length) {
        for (size_t zero = 0; zero < length; ++zero) {
            std::vector<uint8_t> text(length, 'x'), mask(length + 1, 0x5A);
            text[zero] = 0;
            for (size_t e = 0; e < std::size(kMaskedEncoders); ++e) {
                std::string out((length + 3) / 3 * 4, '#');
                EXPECT_EQ(kMaskedEncoders[e](text.data(), length, mask.data(), &out[0]), 0u)
                    << length << " bytes, zero at " << zero << ", encoder " << e;
            }
        }
    }
}

struct DecodeCase {
    const char* text;
    const char* bytes;
    const char* why;
};

const DecodeCase kLenient[] = {
    {"Zm9v\r\nYmFy", "foobar", "line break skipped"},
    {" Z m 9 v Y m F y ", "foobar", "blanks skipped"},
    {"Zm9vYmFy\r\n", "foobar", "trailing line end skipped"},
    {"Zm=9vY=mFy", "foobar", "\"=\" inside skipped"},
    {"Zg", "f", "missing padding: 2 characters give 1 byte"},
    {"Zm8", "fo", "missing padding: 3 characters give 2 bytes"},
    {"Z", "", "1 character gives no byte"},
    {"Zm9vZ", "foo", "a lone last character gives no byte"},
    {"==", "", "no alphabet character at all"},
    {"!*~\t", "", "nothing but foreign characters"},
    // "=" is no end mark: Z g Z m (25 32 25 38) form one group of three bytes, 8 is left alone.
    {"Zg==Zm8=",
     "f\x06"
     "f",
     "decoding goes on after \"=\""},
};

TEST(Base64Test, DecodingSkipsCharactersOutsideTheAlphabet) {
    for (const DecodeCase& c : kLenient) {
        EXPECT_EQ(Decode(c.text), c.bytes) << c.why << ": \"" << c.text << "\"";
    }
}

TEST(Base64Test, NullArgumentsFailAndChangeNothing) {
    CString text("unchanged");
    EXPECT_FALSE(EncodeBase64(nullptr, 3, text));
    EXPECT_EQ(text, "unchanged");

    uint8_t bytes[4] = {};
    size_t count = 7;
    EXPECT_FALSE(DecodeBase64(nullptr, 4, bytes, &count));
    EXPECT_FALSE(DecodeBase64("Zm9v", 4, nullptr, &count));
    EXPECT_FALSE(DecodeBase64("Zm9v", 4, bytes, nullptr));
    EXPECT_EQ(count, 7u);
}

// Only `length` characters are read, so a text need not end in a zero byte there.
TEST(Base64Test, DecodingStopsAtTheGivenLength) {
    const std::string text = "Zm9vYmFy";
    std::vector<uint8_t> bytes(text.size());
    size_t count = 0;
    ASSERT_TRUE(DecodeBase64(text.data(), 4, bytes.data(), &count));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(count)), "foo");
}

}  // namespace
}  // namespace Pellix
