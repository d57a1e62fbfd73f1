// JsonText: escaping of bytes into JSON string literals.
#include "JsonText.h"

namespace Pellix::Cat {

namespace {

void AppendUnicodeEscape(std::string* out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out->append("\\u00");
    out->push_back(kHex[byte >> 4]);
    out->push_back(kHex[byte & 0xF]);
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t Utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    size_t length = 0;
    // The range of the first continuation byte excludes overlong forms, surrogates and values
    // above U+10FFFF (RFC 3629, section 4).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuation(at(i))) return 0;
    }
    return length;
}

void AppendJsonString(std::string* out, std::string_view bytes) {
    out->push_back('"');
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendUnicodeEscape(out, c);
            ++i;
        } else if (c < 0x80) {
            out->push_back(static_cast<char>(c));
            ++i;
        } else if (const size_t n = Utf8SequenceLength(bytes.substr(i)); n != 0) {
            out->append(bytes.substr(i, n));
            i += n;
        } else {
            AppendUnicodeEscape(out, c);
            ++i;
        }
    }
    out->push_back('"');
}

}  // namespace Pellix::Cat
