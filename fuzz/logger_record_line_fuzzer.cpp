// Fuzz target: the hand-made record-line formatter against the C runtime's formatting of the
// same fields. Bytes 0 to 19 of the input are the sequence number, hour, minute, second and
// millisecond (32-bit each, any value); byte 20 is the tag's length and byte 21 the level's;
// the tag, the level and the message follow, each of them possibly holding zero bytes. Both
// line forms must come out byte for byte as snprintf prints them.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "format/RecordLine.h"

namespace {

int32_t Int32At(const uint8_t* data) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | data[i];
    int32_t signedValue;
    std::memcpy(&signedValue, &value, sizeof signedValue);
    return signedValue;
}

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    FUZZ_CHECK(length >= 0, "snprintf");
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return std::string(text.data(), static_cast<size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 22) return 0;
    const int seqNo = Int32At(data);
    Pellix::LocalTime time;
    time.hour = Int32At(data + 4);
    time.minute = Int32At(data + 8);
    time.second = Int32At(data + 12);
    time.millisecond = Int32At(data + 16);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 22, size - 22);
    const std::string_view tag = rest.substr(0, data[20]);
    const std::string_view level = rest.substr(tag.size(), data[21]);
    const std::string_view message = rest.substr(tag.size() + level.size());
    // What %s of each text prints: up to its first zero byte.
    const std::string tagText(tag);
    const std::string levelText(level);
    const std::string messageText(message);

    std::string numbered = "before";
    Pellix::AppendNumberedLine(numbered, tag, seqNo, time, level, message);
    const std::string expectedNumbered =
        "before" + Printed("%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n", tagText.c_str(), seqNo,
                           time.hour, time.minute, time.second, time.millisecond, levelText.c_str(),
                           messageText.c_str());
    FUZZ_CHECK(numbered == expectedNumbered, "the numbered line");

    std::string plain;
    Pellix::AppendPlainLine(plain, tag, time, level, message);
    const std::string expectedPlain =
        Printed("%-9s %02d:%02d:%02d.%03d  %-8s  %s\r\n", tagText.c_str(), time.hour, time.minute,
                time.second, time.millisecond, levelText.c_str(), messageText.c_str());
    FUZZ_CHECK(plain == expectedPlain, "the plain line");
    return 0;
}
