// RC4 against the key streams of RFC 6229, section 2 (the key stream is the cipher of zeros).
#include "platform/Rc4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Pellix {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

std::vector<uint8_t> KeyStream(const std::vector<uint8_t>& key, size_t n) {
    std::vector<uint8_t> stream(n, 0);
    Rc4 rc4(key.data(), key.size());
    rc4.Process(stream.data(), stream.size());
    return stream;
}

struct Rc4Case {
    const char* key;
    size_t offset;
    const char* stream;  // 16 bytes of key stream from `offset`
};

constexpr Rc4Case kRfc6229[] = {
    {"0102030405", 0, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},
    {"0102030405", 16, "69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19"},
    {"0102030405", 240, "28 cb 11 32 c9 6c e2 86 42 1d ca ad b8 b6 9e ae"},
    {"0102030405", 256, "1c fc f6 2b 03 ed db 64 1d 77 df cf 7f 8d 8c 93"},
    {"0102030405", 4096, "ff 25 b5 89 95 99 67 07 e5 1f bd f0 8b 34 d8 75"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "52 48 c4 95 90 14 12 6a 6e 8a 84 f1 1d 1a 9e 1c"},
    {"0102030405060708090a0b0c0d0e0f10", 240, "06 59 02 e4 b6 20 f6 cc 36 c8 58 9f 66 43 2f 2b"},
    {"0102030405060708090a0b0c0d0e0f10", 256, "d3 9d 56 6b c6 bc e3 01 07 68 15 15 49 f3 87 3f"},
    {"ebb46227c6cc8b37641910833222772a", 0, "72 0c 94 b6 3e df 44 e1 31 d9 50 ca 21 1a 5a 30"},
};

TEST(Rc4Test, ReproducesTheRfc6229KeyStreams) {
    for (const Rc4Case& c : kRfc6229) {
        const std::vector<uint8_t> stream = KeyStream(FromHex(c.key), c.offset + 16);
        const std::vector<uint8_t> window(stream.begin() + static_cast<long>(c.offset),
                                          stream.end());
        EXPECT_EQ(window, FromHex(c.stream)) << "key " << c.key << " offset " << c.offset;
    }
}

// The stream continues across calls, and a copy restarts from the state it was copied in.
TEST(Rc4Test, CallsContinueTheStreamAndCopiesKeepTheirState) {
    const std::vector<uint8_t> key = FromHex("0102030405");
    const std::vector<uint8_t> whole = KeyStream(key, 300);

    Rc4 fresh(key.data(), key.size());
    const Rc4 schedule = fresh;
    std::vector<uint8_t> pieces(300, 0);
    for (size_t at = 0; at < pieces.size(); at += 7) {
        fresh.Process(pieces.data() + at, std::min<size_t>(7, pieces.size() - at));
    }
    EXPECT_EQ(pieces, whole);

    Rc4 again = schedule;
    std::vector<uint8_t> restarted(300, 0);
    again.Process(restarted.data(), restarted.size());
    EXPECT_EQ(restarted, whole);
}

TEST(Rc4Test, ApplyingTheStreamTwiceGivesTheTextBack) {
    const std::vector<uint8_t> key = FromHex("0102030405");
    const std::string text = "orders      17 13:45:01.042  info      order 4711 accepted\r\n";
    std::vector<uint8_t> data(text.begin(), text.end());
    Rc4(key.data(), key.size()).Process(data.data(), data.size());
    EXPECT_NE(std::string(data.begin(), data.end()), text);
    Rc4(key.data(), key.size()).Process(data.data(), data.size());
    EXPECT_EQ(std::string(data.begin(), data.end()), text);
}

}  // namespace
}  // namespace Pellix
