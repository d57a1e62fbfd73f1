// RecordLine: the record-line formatter.
#include "logger/RecordLine.h"

#include <cstdint>
#include <cstring>

namespace Pellix {

namespace {

// What %s prints of a text: everything before its first zero byte.
std::string_view UpToZero(std::string_view s) {
    const void* zero = s.empty() ? nullptr : std::memchr(s.data(), '\0', s.size());
    return zero == nullptr ? s : s.substr(0, static_cast<const char*>(zero) - s.data());
}

// %-Ns
void AppendLeft(std::string& out, std::string_view s, size_t width) {
    s = UpToZero(s);
    out.append(s.data(), s.size());
    if (s.size() < width) out.append(width - s.size(), ' ');
}

// %Nd (blanks before the sign) or %0Nd (zeros after the sign).
void AppendInt(std::string& out, int value, size_t width, bool zeroPad) {
    char digits[10];
    size_t count = 0;
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const size_t length = count + (value < 0 ? 1 : 0);
    const size_t fill = length < width ? width - length : 0;
    if (!zeroPad) out.append(fill, ' ');
    if (value < 0) out.push_back('-');
    if (zeroPad) out.append(fill, '0');
    while (count > 0) out.push_back(digits[--count]);
}

void AppendTail(std::string& out, const LocalTime& time, std::string_view level,
                std::string_view message) {
    AppendInt(out, time.hour, 2, true);
    out.push_back(':');
    AppendInt(out, time.minute, 2, true);
    out.push_back(':');
    AppendInt(out, time.second, 2, true);
    out.push_back('.');
    AppendInt(out, time.millisecond, 3, true);
    out.append("  ");
    AppendLeft(out, level, 8);
    out.append("  ");
    message = UpToZero(message);
    out.append(message.data(), message.size());
    out.append("\r\n");
}

}  // namespace

void AppendNumberedLine(std::string& out, std::string_view tag, int seqNo, const LocalTime& time,
                        std::string_view level, std::string_view message) {
    out.reserve(out.size() + 44 + tag.size() + message.size());
    AppendLeft(out, tag, 9);
    out.push_back(' ');
    AppendInt(out, seqNo, 7, false);
    out.push_back(' ');
    AppendTail(out, time, level, message);
}

void AppendPlainLine(std::string& out, std::string_view tag, const LocalTime& time,
                     std::string_view level, std::string_view message) {
    out.reserve(out.size() + 36 + tag.size() + message.size());
    AppendLeft(out, tag, 9);
    out.push_back(' ');
    AppendTail(out, time, level, message);
}

}  // namespace Pellix
