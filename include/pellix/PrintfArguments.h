// The arguments of the printf forms of CPellix as the C runtime takes them.
//
// A CString, a std::string or any class that converts to const char* (an MFC CStringA) is
// passed as its text, so "%s" prints it. Numbers, pointers and C strings pass unchanged. Any
// other class (a std::string_view, a container) cannot go through "..." and does not compile:
// the error says what to pass instead.
#pragma once

#include <string>
#include <type_traits>

namespace Pellix {
namespace Detail {

template <typename T>
struct AlwaysFalse : std::false_type {};

// True when an argument is an object that "..." would pass as a copy of its bytes.
template <typename... Args>
struct AnyObjectArgument : std::false_type {};
template <typename First, typename... Rest>
struct AnyObjectArgument<First, Rest...>
    : std::integral_constant<bool, std::is_class<First>::value || std::is_union<First>::value ||
                                       AnyObjectArgument<Rest...>::value> {};

template <typename... Args>
using IfAnyObjectArgument = typename std::enable_if<AnyObjectArgument<Args...>::value, int>::type;

template <typename T>
auto PrintfArgument(const T& value) {
    if constexpr (std::is_base_of<std::string, T>::value) {
        return value.c_str();
    } else if constexpr (std::is_class<T>::value || std::is_union<T>::value) {
        if constexpr (std::is_convertible<const T&, const char*>::value) {
            return static_cast<const char*>(value);
        } else {
            static_assert(AlwaysFalse<T>::value,
                          "Pellix: a printf-form argument must be a number, a pointer, a C string, "
                          "a CString or a std::string. Pass a std::string_view as "
                          "std::string(view), or as \"%.*s\" with (int)view.size(), view.data(); "
                          "format other types with Pellix::Info from <pellix/Format.h>.");
            return 0;
        }
    } else {
        return value;
    }
}

}  // namespace Detail
}  // namespace Pellix

// Lets GCC and clang check the format string of a printf form whose arguments pass through a
// template (the arguments themselves are not checked there).
#if defined(__GNUC__) || defined(__clang__)
#define PELLIX_PRINTF_FORMAT(fmt) __attribute__((format(printf, fmt, 0)))
#else
#define PELLIX_PRINTF_FORMAT(fmt)
#endif
