// The "{}" formats of the PELLIX_LOG macros that the library's own printf engine prints byte
// for byte as fmt and std::format do, turned into printf formats at compile time.
//
// The engine prints "%d", "%s" and "%.Nf" (N from 0 to 6) by hand, far faster than a general
// formatter prints a fixed-point number, and as the C runtime does; fmt and std::format print
// an int with "{}", a string with "{}" and a double with "{:.Nf}" the same way (the nearest
// decimal, ties to even). A macro whose format holds only these, with arguments of those
// types, passes its printf form to the library; any other format, or an argument that the
// engine would not print by hand (a double that is not finite or reaches 2^53, a null C
// string, a message that could pass 2048 characters), goes through fmt or std::format.
// Internal to <pellix/Format.h>.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include <pellix/CString.h>

namespace Pellix {
namespace Detail {

// What a printf conversion of the engine takes from one argument.
enum class PrintfKind { kOther, kInt, kString, kDouble };

template <typename T>
constexpr PrintfKind PrintfKindOf() {
    using U = typename std::decay<T>::type;
    if (std::is_same<U, int>::value || std::is_same<U, short>::value ||
        std::is_same<U, unsigned short>::value) {
        return PrintfKind::kInt;
    }
    if (std::is_same<U, double>::value) return PrintfKind::kDouble;
    if (std::is_same<U, const char*>::value || std::is_same<U, char*>::value ||
        std::is_same<U, std::string>::value || std::is_same<U, Pellix::CString>::value) {
        return PrintfKind::kString;
    }
    return PrintfKind::kOther;
}

// "file:line " before the message of the _HERE macros.
constexpr const char kHerePrefix[] = "%s:%d ";
constexpr size_t kHerePrefixChars = sizeof kHerePrefix - 1;

// A printf format of at most Size - 1 characters, kHerePrefix first; `ok` false when the
// "{}" format has no such form.
template <size_t Size>
struct PrintfFormat {
    char text[Size] = {};
    bool ok = false;
    size_t literalChars = 0;  // characters the format prints besides its arguments
};

// Room for any translation of a format of `chars` characters with `args` arguments: "{}"
// becomes at most "%s"/"%d" (as long), "{:.Nf}" "%.Nf" (shorter), '%' "%%" (twice as long).
constexpr size_t PrintfFormatSize(size_t chars) { return kHerePrefixChars + 2 * chars + 1; }

template <size_t Size, size_t Args>
constexpr PrintfFormat<Size> ToPrintfFormat(const char* format, size_t chars,
                                            const std::array<PrintfKind, Args>& kinds) {
    PrintfFormat<Size> result;
    size_t out = 0;
    for (; out < kHerePrefixChars; ++out) result.text[out] = kHerePrefix[out];
    size_t arg = 0;
    for (size_t i = 0; i < chars;) {
        const char c = format[i];
        const char next = i + 1 < chars ? format[i + 1] : '\0';
        if (c == '{' && next == '{') {
            result.text[out++] = '{';
            ++result.literalChars;
            i += 2;
        } else if (c == '}' && next == '}') {
            result.text[out++] = '}';
            ++result.literalChars;
            i += 2;
        } else if (c == '{' && next == '}') {
            if (arg >= Args || kinds[arg] == PrintfKind::kOther ||
                kinds[arg] == PrintfKind::kDouble) {
                return PrintfFormat<Size>();
            }
            result.text[out++] = '%';
            result.text[out++] = kinds[arg++] == PrintfKind::kInt ? 'd' : 's';
            i += 2;
        } else if (c == '{' && i + 5 < chars && next == ':' && format[i + 2] == '.' &&
                   format[i + 3] >= '0' && format[i + 3] <= '6' && format[i + 4] == 'f' &&
                   format[i + 5] == '}') {
            if (arg >= Args || kinds[arg++] != PrintfKind::kDouble) return PrintfFormat<Size>();
            result.text[out++] = '%';
            result.text[out++] = '.';
            result.text[out++] = format[i + 3];
            result.text[out++] = 'f';
            i += 6;
        } else if (c == '{' || c == '}' || c == '\0') {
            // Other replacement fields (widths, positions, other types), and a zero byte.
            return PrintfFormat<Size>();
        } else {
            if (c == '%') result.text[out++] = '%';
            result.text[out++] = c;
            ++result.literalChars;
            ++i;
        }
    }
    result.ok = arg == Args;
    return result;
}

// The printf form of the literal of `Literal` (Text(), Size()) for arguments Args.
template <typename Literal, typename... Args>
struct PrintfFormatOf {
    static constexpr std::array<PrintfKind, sizeof...(Args)> kKinds{{PrintfKindOf<Args>()...}};
    static constexpr auto kFormat =
        ToPrintfFormat<PrintfFormatSize(Literal::Size())>(Literal::Text(), Literal::Size(), kKinds);
};

// The most characters an argument prints through the engine; a value the engine does not
// print by hand (and fmt might print otherwise) makes it `kTooLong`.
constexpr size_t kTooLong = static_cast<size_t>(-1) / 4;

inline size_t MostChars(int) { return 11; }
inline size_t MostChars(short) { return 6; }
inline size_t MostChars(unsigned short) { return 5; }
inline size_t MostChars(double value) {
    // Sign, 16 digits below 2^53, the point and 6 decimals.
    return std::isfinite(value) && std::fabs(value) < 9007199254740992.0 ? 24 : kTooLong;
}
inline size_t MostChars(const char* text) { return text != nullptr ? std::strlen(text) : kTooLong; }
inline size_t MostChars(const std::string& text) { return text.size(); }
inline size_t MostChars(const Pellix::CString& text) {
    return static_cast<size_t>(text.GetLength());
}

// The argument as "..." takes it for its conversion.
template <typename T, typename std::enable_if<!std::is_class<T>::value, int>::type = 0>
T PrintfValue(T value) {
    return value;
}
inline const char* PrintfValue(const std::string& text) { return text.c_str(); }
inline const char* PrintfValue(const Pellix::CString& text) { return text.GetString(); }

}  // namespace Detail
}  // namespace Pellix
