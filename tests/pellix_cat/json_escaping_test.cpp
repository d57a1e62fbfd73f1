// JSON string literals from any bytes: the output is valid JSON whose decoded text is the
// line's UTF-8, or its bytes read as Latin-1 where they are not UTF-8.
#include <gtest/gtest.h>

#include "reader/JsonText.h"
#include "support/CatTestSupport.h"

namespace Pellix::Cat {
namespace {

std::string Literal(std::string_view bytes) {
    std::string out;
    AppendJsonString(&out, bytes);
    return out;
}

TEST(JsonEscaping, EscapesEveryByteThatNeedsIt) {
    const struct {
        const char* name;
        std::string bytes;
        std::string literal;
    } cases[] = {
        {"plain text", "order 4711 100%", "\"order 4711 100%\""},
        {"quote and backslash", "say \"C:\\logs\"", "\"say \\\"C:\\\\logs\\\"\""},
        {"control characters", std::string("\x00\x01\t\n\r\x1F\x7F", 7),
         "\"\\u0000\\u0001\\u0009\\u000a\\u000d\\u001f\\u007f\""},
        {"UTF-8 of two, three and four bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"Latin-1 byte", "caf\xE9", "\"caf\\u00e9\""},
        {"lone continuation byte", "\x80", "\"\\u0080\""},
        {"overlong form of '/'", "\xC0\xAF", "\"\\u00c0\\u00af\""},
        {"overlong three-byte form", "\xE0\x80\xAF", "\"\\u00e0\\u0080\\u00af\""},
        {"surrogate", "\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"cut sequence at the end", "ok \xE2\x82", "\"ok \\u00e2\\u0082\""},
        {"cut sequence before ASCII", "\xE2\x82x", "\"\\u00e2\\u0082x\""},
        {"byte 0xFF", "\xFF", "\"\\u00ff\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Literal(c.bytes), c.literal);
    }
}

// Every single byte and every pair of bytes gives valid JSON that decodes to the input, read
// as UTF-8 where it is UTF-8 and as Latin-1 elsewhere.
TEST(JsonEscaping, EveryByteAndPairRoundTrips) {
    const auto latin1 = [](unsigned char c) {
        std::string utf8;
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        return utf8;
    };
    for (int a = 0; a < 256; ++a) {
        for (int b = -1; b < 256; ++b) {
            std::string bytes(1, static_cast<char>(a));
            if (b >= 0) bytes.push_back(static_cast<char>(b));
            const std::string json = "{\"m\":" + Literal(bytes) + "}";
            const auto parsed = ParseJsonObject(json);
            ASSERT_TRUE(parsed.has_value()) << json;
            std::string expected;
            if (Utf8SequenceLength(bytes) == bytes.size() && bytes.size() == 2) {
                expected = bytes;
            } else {
                for (unsigned char c : bytes) expected += latin1(c);
            }
            ASSERT_EQ(parsed->at("m").text, expected) << "bytes " << a << " " << b;
        }
    }
}

}  // namespace
}  // namespace Pellix::Cat
