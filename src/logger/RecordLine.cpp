// RecordLine: the record-line formatter. The line's length is known before any byte is written,
// so each line is sized once and filled in place.
#include "logger/RecordLine.h"

#include <cstdint>
#include <cstring>

namespace Pellix {

namespace {

// What %s prints of a text: everything before its first zero byte.
std::string_view UpToZero(std::string_view s) {
    const void* zero = s.empty() ? nullptr : std::memchr(s.data(), '\0', s.size());
    return zero == nullptr
               ? s
               : s.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - s.data()));
}

uint32_t Magnitude(int value) {
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

size_t DigitCount(uint32_t magnitude) {
    size_t count = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++count;
    }
    return count;
}

// Characters of %Nd or %0Nd for `value`: its digits and sign, at least `width`.
size_t IntLength(int value, size_t width) {
    const size_t length = DigitCount(Magnitude(value)) + (value < 0 ? 1 : 0);
    return length < width ? width : length;
}

// The bytes of `s`; an empty view may have no data at all.
char* PutText(char* out, std::string_view s) {
    if (s.empty()) return out;
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

// %-Ns
char* PutLeft(char* out, std::string_view s, size_t width) {
    out = PutText(out, s);
    if (s.size() < width) {
        std::memset(out, ' ', width - s.size());
        out += width - s.size();
    }
    return out;
}

// %Nd (blanks before the sign) or %0Nd (zeros after the sign); the digits are written from
// the end of the field backwards.
char* PutInt(char* out, int value, size_t width, bool zeroPad) {
    uint32_t magnitude = Magnitude(value);
    const size_t digits = DigitCount(magnitude);
    const size_t length = digits + (value < 0 ? 1 : 0);
    const size_t fill = length < width ? width - length : 0;
    if (!zeroPad) {
        std::memset(out, ' ', fill);
        out += fill;
    }
    if (value < 0) *out++ = '-';
    if (zeroPad) {
        std::memset(out, '0', fill);
        out += fill;
    }
    char* end = out + digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    return end;
}

// "hh:mm:ss.mmm  level     message\r\n" and its length.
size_t TailLength(const LocalTime& time, std::string_view level, std::string_view message) {
    return IntLength(time.hour, 2) + 1 + IntLength(time.minute, 2) + 1 + IntLength(time.second, 2) +
           1 + IntLength(time.millisecond, 3) + 2 + (level.size() < 8 ? 8 : level.size()) + 2 +
           message.size() + 2;
}

char* PutTail(char* out, const LocalTime& time, std::string_view level, std::string_view message) {
    out = PutInt(out, time.hour, 2, true);
    *out++ = ':';
    out = PutInt(out, time.minute, 2, true);
    *out++ = ':';
    out = PutInt(out, time.second, 2, true);
    *out++ = '.';
    out = PutInt(out, time.millisecond, 3, true);
    *out++ = ' ';
    *out++ = ' ';
    out = PutLeft(out, level, 8);
    *out++ = ' ';
    *out++ = ' ';
    out = PutText(out, message);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

}  // namespace

size_t FormatNumberedLine(char* out, size_t room, std::string_view tag, int seqNo,
                          const LocalTime& time, std::string_view level, std::string_view message) {
    tag = UpToZero(tag);
    level = UpToZero(level);
    message = UpToZero(message);
    const size_t head = (tag.size() < 9 ? 9 : tag.size()) + 1 + IntLength(seqNo, 7) + 1;
    const size_t length = head + TailLength(time, level, message);
    if (length > room) return length;
    char* p = PutLeft(out, tag, 9);
    *p++ = ' ';
    p = PutInt(p, seqNo, 7, false);
    *p++ = ' ';
    (void)PutTail(p, time, level, message);
    return length;
}

size_t FormatPlainLine(char* out, size_t room, std::string_view tag, const LocalTime& time,
                       std::string_view level, std::string_view message) {
    tag = UpToZero(tag);
    level = UpToZero(level);
    message = UpToZero(message);
    const size_t length = (tag.size() < 9 ? 9 : tag.size()) + 1 + TailLength(time, level, message);
    if (length > room) return length;
    char* p = PutLeft(out, tag, 9);
    *p++ = ' ';
    (void)PutTail(p, time, level, message);
    return length;
}

void AppendNumberedLine(std::string& out, std::string_view tag, int seqNo, const LocalTime& time,
                        std::string_view level, std::string_view message) {
    const size_t start = out.size();
    out.resize(start + FormatNumberedLine(nullptr, 0, tag, seqNo, time, level, message));
    (void)FormatNumberedLine(&out[start], out.size() - start, tag, seqNo, time, level, message);
}

void AppendPlainLine(std::string& out, std::string_view tag, const LocalTime& time,
                     std::string_view level, std::string_view message) {
    const size_t start = out.size();
    out.resize(start + FormatPlainLine(nullptr, 0, tag, time, level, message));
    (void)FormatPlainLine(&out[start], out.size() - start, tag, time, level, message);
}

}  // namespace Pellix
