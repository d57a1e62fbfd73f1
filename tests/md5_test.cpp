// MD5 against the test suite of RFC 1321 (appendix A.5), whole and fed in pieces.
#include "platform/Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace Pellix {
namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Feeds the message in pieces of `piece` bytes (0: all at once).
std::string Digest(const std::string& message, size_t piece = 0) {
    Md5 md5;
    const auto* data = reinterpret_cast<const uint8_t*>(message.data());
    if (piece == 0) piece = message.size() + 1;
    for (size_t at = 0; at < message.size(); at += piece) {
        md5.Update(data + at, std::min(piece, message.size() - at));
    }
    uint8_t digest[Md5::kDigestSize];
    md5.Final(digest);
    return Hex(digest, sizeof digest);
}

struct Md5Case {
    const char* message;
    const char* digest;
};

// RFC 1321, appendix A.5.
constexpr Md5Case kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, ReproducesTheRfc1321Suite) {
    for (const Md5Case& c : kRfc1321Suite) {
        EXPECT_EQ(Digest(c.message), c.digest) << "message \"" << c.message << "\"";
    }
}

// Pieces of every size cross the 64-byte block boundary at every offset of the buffered part.
TEST(Md5Test, PiecewiseUpdatesGiveTheSameDigest) {
    for (const Md5Case& c : kRfc1321Suite) {
        const std::string message = c.message;
        for (size_t piece = 1; piece <= message.size(); ++piece) {
            EXPECT_EQ(Digest(message, piece), c.digest)
                << "message \"" << message << "\" in pieces of " << piece;
        }
    }
}

// Lengths around the padding limit (55, 56, 63, 64 bytes) need one or two final blocks; every
// length must agree with itself fed byte by byte and differ from its neighbour.
TEST(Md5Test, LengthsAroundThePaddingBoundaryAreDistinct) {
    std::string previous;
    for (size_t length = 50; length <= 130; ++length) {
        const std::string message(length, 'x');
        const std::string whole = Digest(message);
        EXPECT_EQ(Digest(message, 1), whole) << "length " << length;
        EXPECT_NE(whole, previous) << "length " << length;
        previous = whole;
    }
}

}  // namespace
}  // namespace Pellix
