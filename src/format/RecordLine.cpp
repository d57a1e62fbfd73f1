// RecordLine: the record-line formatter and parser. The formatter knows a line's length before
// it writes any byte, so each line is sized once and filled in place.
#include "format/RecordLine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "format/Decimal.h"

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

// Characters of %Nd or %0Nd for `value`: its digits and sign, at least `width`.
size_t IntLength(int value, size_t width) {
    const size_t length = DecimalDigits(Magnitude(value)) + (value < 0 ? 1 : 0);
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
    if (s.size() <= width) {
        // The usual short tag or level: blanks over the field, then the text by hand, which
        // costs less than two calls into the C library for a few bytes.
        std::memset(out, ' ', width);
        for (size_t i = 0; i < s.size(); ++i) out[i] = s[i];
        return out + width;
    }
    return PutText(out, s);
}

// %Nd (blanks before the sign) or %0Nd (zeros after the sign); the digits are written from
// the end of the field backwards.
char* PutInt(char* out, int value, size_t width, bool zeroPad) {
    const uint32_t magnitude = Magnitude(value);
    const size_t digits = DecimalDigits(magnitude);
    const size_t length = digits + (value < 0 ? 1 : 0);
    const size_t fill = length < width ? width - length : 0;
    if (!zeroPad) {
        std::memset(out, ' ', fill);
        out += fill;
    }
    if (value < 0) *out++ = '-';
    // Zeros after the sign: the digits of the magnitude, as many as the field needs.
    return PutDecimal(out, magnitude, zeroPad ? digits + fill : digits);
}

// A clock's time: every part within its field, so the time is kTimeWidth characters.
bool TimeFitsItsField(const LocalTime& time) {
    return static_cast<unsigned>(time.hour) < 100 && static_cast<unsigned>(time.minute) < 100 &&
           static_cast<unsigned>(time.second) < 100 &&
           static_cast<unsigned>(time.millisecond) < 1000;
}

size_t TimeLength(const LocalTime& time) {
    if (TimeFitsItsField(time)) return kTimeWidth;
    return IntLength(time.hour, 2) + 1 + IntLength(time.minute, 2) + 1 + IntLength(time.second, 2) +
           1 + IntLength(time.millisecond, 3);
}

// "%02d:%02d:%02d.%03d"
char* PutTime(char* out, const LocalTime& time) {
    if (TimeFitsItsField(time)) {
        std::memcpy(out, kDigitPairs + time.hour * 2, 2);
        out[2] = ':';
        std::memcpy(out + 3, kDigitPairs + time.minute * 2, 2);
        out[5] = ':';
        std::memcpy(out + 6, kDigitPairs + time.second * 2, 2);
        out[8] = '.';
        return PutDecimal(out + 9, static_cast<uint32_t>(time.millisecond), 3);
    }
    out = PutInt(out, time.hour, 2, true);
    *out++ = ':';
    out = PutInt(out, time.minute, 2, true);
    *out++ = ':';
    out = PutInt(out, time.second, 2, true);
    *out++ = '.';
    return PutInt(out, time.millisecond, 3, true);
}

// "hh:mm:ss.mmm  level     " and its length.
size_t HeadTailLength(const LocalTime& time, std::string_view level) {
    return TimeLength(time) + 2 + std::max(level.size(), kLevelWidth) + 2;
}

char* PutHeadTail(char* out, const LocalTime& time, std::string_view level) {
    out = PutTime(out, time);
    *out++ = ' ';
    *out++ = ' ';
    out = PutLeft(out, level, kLevelWidth);
    *out++ = ' ';
    *out++ = ' ';
    return out;
}

// The head of a line whose every field is within its width, the usual case: its length is
// fixed, so the blanks go over all of it at once and each field's characters over them.
constexpr size_t kPlainHeadWidth = kTagWidth + 1 + kTimeWidth + 2 + kLevelWidth + 2;
constexpr size_t kNumberedHeadWidth = kPlainHeadWidth + kSeqNoWidth + 1;
constexpr int kWidestSeqNo = 9999999;

bool FitsNarrowHead(std::string_view tag, const LocalTime& time, std::string_view level) {
    return tag.size() <= kTagWidth && level.size() <= kLevelWidth && TimeFitsItsField(time);
}

// The characters of a short text over the blanks at `out`.
void PutOverBlanks(char* out, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) out[i] = s[i];
}

// "hh:mm:ss.mmm  level     " at `out`, over kTimeWidth + 2 + kLevelWidth + 2 blanks.
void PutNarrowHeadTail(char* out, const LocalTime& time, std::string_view level) {
    (void)PutTime(out, time);
    PutOverBlanks(out + kTimeWidth + 2, level);
}

// The line whose head of `head` bytes `out` holds when it fits in `room`: the message and the
// line end after the head, written when the whole line fits; its length either way.
size_t PutMessage(char* out, size_t room, size_t head, std::string_view message) {
    const size_t length = head + message.size() + kLineEnd.size();
    if (length > room) return length;
    char* p = PutText(out + head, message);
    *p++ = '\r';
    *p++ = '\n';
    return length;
}

// --- Reading.

constexpr size_t kMaxSeqNoDigits = 18;  // keeps the value far from overflow
// The time, two blanks, the level field and two blanks.
constexpr size_t kTimeToMessage = kTimeWidth + 2 + kLevelWidth + 2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTimeAt(std::string_view line, size_t at) {
    static constexpr std::string_view kShape = "dd:dd:dd.ddd";
    if (line.size() - at < kShape.size()) return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const char c = line[at + i];
        if (kShape[i] == 'd' ? !IsDigit(c) : c != kShape[i]) return false;
    }
    return true;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The level field and its blanks at `at` (just after the time): the level name, or empty when
// they are not there.
std::string_view LevelAt(std::string_view line, size_t at) {
    if (line.size() - at < kTimeToMessage - kTimeWidth) return std::string_view();
    if (line.substr(at, 2) != "  " || line.substr(at + 2 + kLevelWidth, 2) != "  ") {
        return std::string_view();
    }
    const std::string_view level = TrimRight(line.substr(at + 2, kLevelWidth));
    return IsLevelName(level) ? level : std::string_view();
}

// True when the text from `at` (just after the time) to its end is where a line was cut short
// inside the blanks and level field after its time.
bool IsCutLevelAt(std::string_view line, size_t at) {
    const std::string_view rest = line.substr(at);
    if (rest.size() >= kTimeToMessage - kTimeWidth) return false;
    for (std::string_view name : kLevelNames) {
        std::string field = "  " + std::string(name);
        field.resize(2 + kLevelWidth, ' ');
        field += "  ";
        if (field.compare(0, rest.size(), rest) == 0) return true;
    }
    return false;
}

// Reads `head` (the text before the blank that precedes the time) as a tag field and a number
// field; false when it has not that shape.
bool SplitNumberedHead(std::string_view head, std::string_view* tagField, int64_t* seqNo) {
    size_t digits = 0;
    while (digits < head.size() && IsDigit(head[head.size() - 1 - digits])) ++digits;
    if (digits == 0 || digits > kMaxSeqNoDigits) return false;
    const bool negative = digits < head.size() && head[head.size() - 1 - digits] == '-';
    const size_t printed = digits + (negative ? 1 : 0);
    const size_t field = printed > kSeqNoWidth ? printed : kSeqNoWidth;
    if (head.size() < kTagWidth + 1 + field) return false;
    const size_t fieldStart = head.size() - field;
    for (size_t i = fieldStart; i < head.size() - printed; ++i) {
        if (head[i] != ' ') return false;
    }
    if (head[fieldStart - 1] != ' ') return false;
    int64_t value = 0;
    for (size_t i = head.size() - digits; i < head.size(); ++i)
        value = value * 10 + (head[i] - '0');
    *tagField = head.substr(0, fieldStart - 1);
    *seqNo = negative ? -value : value;
    return true;
}

// Reads the text before the time at `at` as a record line's head: a tag field and, for a
// numbered line, a number field.
bool ReadHead(std::string_view line, size_t at, RecordLineFields* fields) {
    if (line[at - 1] != ' ') return false;
    const std::string_view head = line.substr(0, at - 1);
    std::string_view tagField;
    int64_t seqNo = 0;
    if (SplitNumberedHead(head, &tagField, &seqNo)) {
        fields->seqNo = seqNo;
    } else {
        if (head.size() < kTagWidth) return false;
        tagField = head;
        fields->seqNo.reset();
    }
    // A tag of up to 9 characters is padded to 9 with blanks; a longer one is printed whole.
    fields->tag = TrimRight(tagField);
    fields->time = line.substr(at, kTimeWidth);
    return true;
}

}  // namespace

bool IsLevelName(std::string_view name) {
    for (std::string_view known : kLevelNames) {
        if (name == known) return true;
    }
    return false;
}

std::optional<RecordLineFields> ParseRecordLine(std::string_view line) {
    // The time follows the tag field (at least 9 wide) and a blank: it starts at 10 or later.
    for (size_t at = kTagWidth + 1; at + kTimeToMessage <= line.size(); ++at) {
        if (!IsTimeAt(line, at)) continue;
        const std::string_view level = LevelAt(line, at + kTimeWidth);
        if (level.empty()) continue;
        RecordLineFields fields;
        if (!ReadHead(line, at, &fields)) continue;
        fields.level = level;
        fields.message = line.substr(at + kTimeToMessage);
        return fields;
    }
    return std::nullopt;
}

std::optional<RecordLineFields> ParseCutRecordLine(std::string_view line) {
    // In a whole record line a time after the real one is part of the message.
    if (line.size() < kTagWidth + 1 + kTimeWidth || ParseRecordLine(line)) return std::nullopt;
    // The time of a cut line ends less than the blanks and level field before the line's end.
    const size_t last = line.size() - kTimeWidth;
    const size_t reach = kTimeToMessage - kTimeWidth - 1;
    const size_t first = last > reach ? last - reach : 0;
    for (size_t at = std::max(first, kTagWidth + 1); at <= last; ++at) {
        if (!IsTimeAt(line, at) || !IsCutLevelAt(line, at + kTimeWidth)) continue;
        RecordLineFields fields;
        if (!ReadHead(line, at, &fields)) continue;
        return fields;
    }
    return std::nullopt;
}

size_t FormatNumberedHead(char* out, size_t room, std::string_view tag, int seqNo,
                          const LocalTime& time, std::string_view level) {
    tag = UpToZero(tag);
    if (FitsNarrowHead(tag, time, level) && seqNo >= 0 && seqNo <= kWidestSeqNo) {
        if (kNumberedHeadWidth > room) return kNumberedHeadWidth;
        std::memset(out, ' ', kNumberedHeadWidth);
        PutOverBlanks(out, tag);
        const uint32_t number = static_cast<uint32_t>(seqNo);
        const size_t digits = DecimalDigits(number);
        (void)PutDecimal(out + kTagWidth + 1 + kSeqNoWidth - digits, number, digits);
        PutNarrowHeadTail(out + kTagWidth + 1 + kSeqNoWidth + 1, time, level);
        return kNumberedHeadWidth;
    }
    const size_t length = std::max(tag.size(), kTagWidth) + 1 + IntLength(seqNo, kSeqNoWidth) + 1 +
                          HeadTailLength(time, level);
    if (length > room) return length;
    char* p = PutLeft(out, tag, kTagWidth);
    *p++ = ' ';
    p = PutInt(p, seqNo, kSeqNoWidth, false);
    *p++ = ' ';
    (void)PutHeadTail(p, time, level);
    return length;
}

size_t FormatPlainHead(char* out, size_t room, std::string_view tag, const LocalTime& time,
                       std::string_view level) {
    tag = UpToZero(tag);
    if (FitsNarrowHead(tag, time, level)) {
        if (kPlainHeadWidth > room) return kPlainHeadWidth;
        std::memset(out, ' ', kPlainHeadWidth);
        PutOverBlanks(out, tag);
        PutNarrowHeadTail(out + kTagWidth + 1, time, level);
        return kPlainHeadWidth;
    }
    const size_t length = std::max(tag.size(), kTagWidth) + 1 + HeadTailLength(time, level);
    if (length > room) return length;
    char* p = PutLeft(out, tag, kTagWidth);
    *p++ = ' ';
    (void)PutHeadTail(p, time, level);
    return length;
}

size_t FormatNumberedLine(char* out, size_t room, std::string_view tag, int seqNo,
                          const LocalTime& time, std::string_view level, std::string_view message) {
    const size_t head = FormatNumberedHead(out, room, tag, seqNo, time, UpToZero(level));
    return PutMessage(out, room, head, UpToZero(message));
}

size_t FormatPlainLine(char* out, size_t room, std::string_view tag, const LocalTime& time,
                       std::string_view level, std::string_view message) {
    const size_t head = FormatPlainHead(out, room, tag, time, UpToZero(level));
    return PutMessage(out, room, head, UpToZero(message));
}

namespace {

// Appends the line `format(out, room)` writes, sized for a line of `usual` bytes first.
template <typename Format>
void AppendLine(std::string& out, size_t usual, const Format& format) {
    const size_t start = out.size();
    out.resize(start + usual);
    const size_t length = format(&out[start], usual);
    out.resize(start + length);
    if (length > usual) (void)format(&out[start], length);
}

}  // namespace

void AppendNumberedLine(std::string& out, std::string_view tag, int seqNo, const LocalTime& time,
                        std::string_view level, std::string_view message) {
    AppendLine(out, kNumberedHeadWidth + message.size() + kLineEnd.size(),
               [&](char* line, size_t room) {
                   return FormatNumberedLine(line, room, tag, seqNo, time, level, message);
               });
}

void AppendPlainLine(std::string& out, std::string_view tag, const LocalTime& time,
                     std::string_view level, std::string_view message) {
    AppendLine(out, kPlainHeadWidth + message.size() + kLineEnd.size(),
               [&](char* line, size_t room) {
                   return FormatPlainLine(line, room, tag, time, level, message);
               });
}

}  // namespace Pellix
