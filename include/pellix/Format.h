// Type-checked records for Pellix, in the "{}" syntax of std::format:
//
//   Pellix::Info(log, "order {} accepted", id);           // and Emergency ... Debug, Log
//   PELLIX_INFO(log, "order {} filled at {:.2f}", id, p); // arguments evaluated only when the
//                                                         // level mask accepts the level
//   PELLIX_WARNING_HERE(log, "retry {}", n);              // "gateway.cpp:42 retry 3"
//
// The format string is checked against the arguments at compile time, with std::format where
// the standard library has it (C++20 with __cpp_lib_format), otherwise with the fmt library
// (define PELLIX_FORMAT_USE_FMT to choose fmt always). With C++17 the macros check a literal
// format as they are; the functions take one wrapped in FMT_STRING("...") (C++20 checks a
// plain literal).
//
// The message is formatted into a buffer on the stack, cut at 2048 characters like the printf
// forms, and reaches the library in one call (CPellix::Write2 with "%s"), so the line on disk
// is the one Write gives for the same text, up to a zero byte in the text, where "%s" stops.
// The macros go further where they can: a format of "{}" for ints and strings and "{:.Nf}"
// for doubles is turned into its printf form at compile time, and the library's own printf
// engine prints it, byte for byte as the formatter would and several times faster for a
// fixed-point number (FormatThroughPrintf.h says when).
// These functions leave the handle's own level (operator()) as it is. Should formatting fail
// while the call runs (a width argument out of range, a throwing formatter of the host's), the
// format string itself is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <pellix/FormatThroughPrintf.h>
#include <pellix/Pellix.h>

#if !defined(PELLIX_FORMAT_USE_FMT) && defined(__has_include)
#if __has_include(<version>)
#include <version>
#endif
#endif

#if !defined(PELLIX_FORMAT_USE_FMT) && defined(__cpp_lib_format) && __cpp_lib_format >= 202106L
#include <format>
#define PELLIX_FORMAT_STD 1
#define PELLIX_FORMAT_CONSTEVAL 1
#else
#include <fmt/format.h>
#define PELLIX_FORMAT_STD 0
#if defined(FMT_HAS_CONSTEVAL)
#define PELLIX_FORMAT_CONSTEVAL 1
#else
#define PELLIX_FORMAT_CONSTEVAL 0
#endif
#endif

namespace Pellix {
namespace Detail {

#if PELLIX_FORMAT_STD
namespace FormatLib = ::std;
#else
namespace FormatLib = ::fmt;
#endif
// The count format_to_n takes: a difference in the standard library, a size in fmt.
#if PELLIX_FORMAT_STD
using FormatCount = std::ptrdiff_t;
#else
using FormatCount = size_t;
#endif

template <typename... Args>
using FormatString = FormatLib::format_string<Args...>;

// Keeps a parameter out of template argument deduction.
template <typename T>
struct IdentityOf {
    using type = T;
};
template <typename T>
using Identity = typename IdentityOf<T>::type;

// The characters of a message, as the printf forms cut it.
constexpr size_t kMessageChars = 2048;

// A format string checked against Args at compile time.
template <typename... Args>
class CheckedFormat {
  public:
#if PELLIX_FORMAT_CONSTEVAL
    template <typename S>
    consteval CheckedFormat(const S& format) : m_Format(format) {}  // NOLINT: implicit
#else
    template <typename S,
              typename std::enable_if<fmt::detail::is_compile_string<S>::value, int>::type = 0>
    CheckedFormat(const S& format) : m_Format(format) {}  // NOLINT: implicit
    template <typename S, typename std::enable_if<!fmt::detail::is_compile_string<S>::value,
                                                  int>::type = 0>
    CheckedFormat(const S&) : m_Format(fmt::runtime("")) {  // NOLINT: implicit
        static_assert(AlwaysFalse<S>::value,
                      "Pellix: the level functions check their format at compile time. With "
                      "C++17 write PELLIX_INFO(log, \"...\", args...) and the like, or wrap the "
                      "format in FMT_STRING(\"...\"); with C++20 a plain literal is checked.");
    }
#endif
    const FormatString<Args...>& Get() const { return m_Format; }

  private:
    FormatString<Args...> m_Format;
};

template <typename Format>
std::string_view FormatText(const Format& format) {
#if PELLIX_FORMAT_STD
    return format.get();
#else
    const fmt::string_view text = format;
    return std::string_view(text.data(), text.size());
#endif
}

// The offset of the file name in a path, after its last separator of either kind.
constexpr size_t FileNameOffset(const char* path) {
    size_t offset = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/' || path[i] == '\\') offset = i + 1;
    }
    return offset;
}

// Puts "file:line " into `out` (room for kMessageChars) and returns its length.
inline size_t PutHere(char* out, const char* file, int line) {
    size_t length = 0;
    for (; file[length] != '\0' && length < kMessageChars - 16; ++length)
        out[length] = file[length];
    out[length++] = ':';
    char digits[12];
    size_t count = 0;
    unsigned long value = line < 0 ? 0ul : static_cast<unsigned long>(line);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) out[length++] = digits[--count];
    out[length++] = ' ';
    return length;
}

// Formats the message (after "file:line " when `file` is not null) and writes the record,
// whatever the level mask.
template <typename... Args>
void Emit(CPellix& log, CPellix::Lvl level, const char* file, int line,
          const FormatString<Args...>& format, Args&&... args) {
    char text[kMessageChars + 1];
    size_t length = file != nullptr ? PutHere(text, file, line) : 0;
    const size_t room = kMessageChars - length;
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
    try {
#endif
        const auto result = FormatLib::format_to_n(text + length, static_cast<FormatCount>(room),
                                                   format, std::forward<Args>(args)...);
        const size_t size = static_cast<size_t>(result.size);
        length += size < room ? size : room;
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
    } catch (...) {
        const std::string_view raw = FormatText(format);
        const size_t size = raw.size() < room ? raw.size() : room;
        for (size_t i = 0; i < size; ++i) text[length + i] = raw[i];
        length += size;
    }
#endif
    text[length] = '\0';
    log.Write2(level, "%s", text);
}

// Whether the message of a printf form from PrintfFormatOf certainly fits the 2048
// characters, so that it is printed whole, as the formatter would print it.
template <typename... Args>
bool PrintfFits(const char* file, size_t literalChars, const Args&... args) {
    size_t chars = literalChars;
    if (file != nullptr) {
        const size_t fileChars = std::char_traits<char>::length(file);
        // PutHere cuts a longer file name.
        if (fileChars > kMessageChars - 16) return false;
        chars += fileChars + 13;  // ':', the line (at most 11 characters) and a blank
    }
    const size_t argumentChars[] = {size_t{0}, MostChars(args)...};
    for (const size_t more : argumentChars) {
        if (more > kMessageChars) return false;
        chars += more;
    }
    return chars <= kMessageChars;
}

#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
// The format is made from the literal at compile time, not written as one.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
// Writes the record through the printf form `format` (from PrintfFormatOf).
template <typename... Args>
void WritePrintf(CPellix& log, CPellix::Lvl level, const char* file, int line, const char* format,
                 const Args&... args) {
    if (file != nullptr) {
        log.Write2(level, format, file, line, PrintfValue(args)...);
    } else {
        log.Write2(level, format + kHerePrefixChars, PrintfValue(args)...);
    }
}
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The macros' way: the library's printf engine where the format and the arguments allow it
// (the same bytes, much faster for fixed-point numbers), else the formatter.
template <typename Literal, typename... Args>
void EmitLiteral(CPellix& log, CPellix::Lvl level, const char* file, int line, Literal,
                 const FormatString<Args...>& format, Args&&... args) {
    using Printf = PrintfFormatOf<Literal, typename std::decay<Args>::type...>;
    if constexpr (Printf::kFormat.ok) {
        if (PrintfFits(file, Printf::kFormat.literalChars, args...)) {
            WritePrintf(log, level, file, line, Printf::kFormat.text, args...);
            return;
        }
    }
    Emit(log, level, file, line, format, std::forward<Args>(args)...);
}

// The macros' entry: the format checked by CheckedFormat (C++20) ...
template <typename Literal, typename... Args>
void EmitChecked(CPellix& log, CPellix::Lvl level, const char* file, int line, Literal literal,
                 CheckedFormat<Identity<Args>...> format, Args&&... args) {
    EmitLiteral(log, level, file, line, literal, format.Get(), std::forward<Args>(args)...);
}

#if !PELLIX_FORMAT_CONSTEVAL
// ... or, with C++17, by FMT_STRING around the literal, which follows it once more.
template <typename S, typename Literal, typename... Args>
void EmitCompileString(CPellix& log, CPellix::Lvl level, const char* file, int line,
                       const S& format, Literal literal, const char* /*the same literal*/,
                       Args&&... args) {
    EmitLiteral(log, level, file, line, literal, FormatString<Args...>(format),
                std::forward<Args>(args)...);
}
#endif

}  // namespace Detail

// Writes one record at `level` with the message formatted from `format` and `args` when the
// level mask accepts the level.
template <typename... Args>
void Log(CPellix& log, CPellix::Lvl level, Detail::CheckedFormat<Detail::Identity<Args>...> format,
         Args&&... args) {
    if (log.CheckLevel(level)) {
        Detail::Emit(log, level, nullptr, 0, format.Get(), std::forward<Args>(args)...);
    }
}

#define PELLIX_DETAIL_LEVEL_FUNCTION(Name, level)                                    \
    template <typename... Args>                                                      \
    void Name(CPellix& log, Detail::CheckedFormat<Detail::Identity<Args>...> format, \
              Args&&... args) {                                                      \
        Log(log, level, format, std::forward<Args>(args)...);                        \
    }

PELLIX_DETAIL_LEVEL_FUNCTION(Emergency, CPellix::LvlEmergency)
PELLIX_DETAIL_LEVEL_FUNCTION(Alert, CPellix::LvlAlert)
PELLIX_DETAIL_LEVEL_FUNCTION(Critical, CPellix::LvlCritical)
PELLIX_DETAIL_LEVEL_FUNCTION(Error, CPellix::LvlError)
PELLIX_DETAIL_LEVEL_FUNCTION(Warning, CPellix::LvlWarning)
PELLIX_DETAIL_LEVEL_FUNCTION(Notice, CPellix::LvlNotice)
PELLIX_DETAIL_LEVEL_FUNCTION(Info, CPellix::LvlInfo)
PELLIX_DETAIL_LEVEL_FUNCTION(UIAction, CPellix::LvlUIAction)
PELLIX_DETAIL_LEVEL_FUNCTION(Debug, CPellix::LvlDebug)

#undef PELLIX_DETAIL_LEVEL_FUNCTION

}  // namespace Pellix

// PELLIX_LOG(handle, level, format, args...): one level test (no lock, no formatting) and, only
// when the mask accepts the level, the arguments' evaluation and the record. `format` must be
// a literal. The _HERE forms put "file:line " (the file name without its folders) first.
#define PELLIX_LOG(handle, level, ...) PELLIX_DETAIL_LOG(handle, level, nullptr, 0, __VA_ARGS__)
#define PELLIX_LOG_HERE(handle, level, ...)                                                 \
    PELLIX_DETAIL_LOG(handle, level, (&__FILE__[PELLIX_DETAIL_FILE_NAME_OFFSET]), __LINE__, \
                      __VA_ARGS__)
#define PELLIX_DETAIL_FILE_NAME_OFFSET \
    std::integral_constant<size_t, ::Pellix::Detail::FileNameOffset(__FILE__)>::value

#define PELLIX_EMERGENCY(handle, ...) PELLIX_LOG(handle, CPellix::LvlEmergency, __VA_ARGS__)
#define PELLIX_ALERT(handle, ...) PELLIX_LOG(handle, CPellix::LvlAlert, __VA_ARGS__)
#define PELLIX_CRITICAL(handle, ...) PELLIX_LOG(handle, CPellix::LvlCritical, __VA_ARGS__)
#define PELLIX_ERROR(handle, ...) PELLIX_LOG(handle, CPellix::LvlError, __VA_ARGS__)
#define PELLIX_WARNING(handle, ...) PELLIX_LOG(handle, CPellix::LvlWarning, __VA_ARGS__)
#define PELLIX_NOTICE(handle, ...) PELLIX_LOG(handle, CPellix::LvlNotice, __VA_ARGS__)
#define PELLIX_INFO(handle, ...) PELLIX_LOG(handle, CPellix::LvlInfo, __VA_ARGS__)
#define PELLIX_UIACTION(handle, ...) PELLIX_LOG(handle, CPellix::LvlUIAction, __VA_ARGS__)
#define PELLIX_DEBUG(handle, ...) PELLIX_LOG(handle, CPellix::LvlDebug, __VA_ARGS__)

#define PELLIX_EMERGENCY_HERE(handle, ...) \
    PELLIX_LOG_HERE(handle, CPellix::LvlEmergency, __VA_ARGS__)
#define PELLIX_ALERT_HERE(handle, ...) PELLIX_LOG_HERE(handle, CPellix::LvlAlert, __VA_ARGS__)
#define PELLIX_CRITICAL_HERE(handle, ...) PELLIX_LOG_HERE(handle, CPellix::LvlCritical, __VA_ARGS__)
#define PELLIX_ERROR_HERE(handle, ...) PELLIX_LOG_HERE(handle, CPellix::LvlError, __VA_ARGS__)
#define PELLIX_WARNING_HERE(handle, ...) PELLIX_LOG_HERE(handle, CPellix::LvlWarning, __VA_ARGS__)
#define PELLIX_NOTICE_HERE(handle, ...) PELLIX_LOG_HERE(handle, CPellix::LvlNotice, __VA_ARGS__)
#define PELLIX_INFO_HERE(handle, ...) PELLIX_LOG_HERE(handle, CPellix::LvlInfo, __VA_ARGS__)
#define PELLIX_UIACTION_HERE(handle, ...) PELLIX_LOG_HERE(handle, CPellix::LvlUIAction, __VA_ARGS__)
#define PELLIX_DEBUG_HERE(handle, ...) PELLIX_LOG_HERE(handle, CPellix::LvlDebug, __VA_ARGS__)

// The format literal as a type, so that its text is known at compile time.
#define PELLIX_DETAIL_LITERAL(literal)                                                         \
    [] {                                                                                       \
        struct PellixLiteral {                                                                 \
            static constexpr const char* Text() { return literal; }                            \
            static constexpr size_t Size() { return std::char_traits<char>::length(literal); } \
        };                                                                                     \
        return PellixLiteral{};                                                                \
    }()
#define PELLIX_DETAIL_FIRST(first, ...) first

#if PELLIX_FORMAT_CONSTEVAL
#define PELLIX_DETAIL_EMIT(handle, level, file, line, ...)                                    \
    ::Pellix::Detail::EmitChecked(handle, level, file, line,                                  \
                                  PELLIX_DETAIL_LITERAL(PELLIX_DETAIL_FIRST(__VA_ARGS__, ~)), \
                                  __VA_ARGS__)
#else
#define PELLIX_DETAIL_EMIT(handle, level, file, line, ...)                          \
    ::Pellix::Detail::EmitCompileString(                                            \
        handle, level, file, line, FMT_STRING(PELLIX_DETAIL_FIRST(__VA_ARGS__, ~)), \
        PELLIX_DETAIL_LITERAL(PELLIX_DETAIL_FIRST(__VA_ARGS__, ~)), __VA_ARGS__)
#endif

#define PELLIX_DETAIL_LOG(handle, level, file, line, ...)                               \
    do {                                                                                \
        CPellix& pellix_handle_ = (handle);                                             \
        const CPellix::Lvl pellix_level_ = static_cast<CPellix::Lvl>(level);            \
        if (pellix_handle_.CheckLevel(pellix_level_)) {                                 \
            PELLIX_DETAIL_EMIT(pellix_handle_, pellix_level_, file, line, __VA_ARGS__); \
        }                                                                               \
    } while (false)
