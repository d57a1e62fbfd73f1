// Calls of <pellix/Format.h> whose format string does not fit its arguments. PELLIX_CASE picks
// one; case 0 is well-formed calls, and must compile.
#include <string>

#include <pellix/Format.h>

void Calls(CPellix& log) {
    const std::string name = "alice";
#if PELLIX_CASE == 0
    PELLIX_INFO(log, "user {} id {:04}", name, 7);
    PELLIX_DEBUG_HERE(log, "plain");
#if PELLIX_FORMAT_CONSTEVAL
    Pellix::Info(log, "user {} id {:04}", name, 7);
#else
    Pellix::Info(log, FMT_STRING("user {} id {:04}"), name, 7);
#endif
#elif PELLIX_CASE == 1
    Pellix::Info(log, "user {} id {}", name);  // an argument missing
#elif PELLIX_CASE == 2
    PELLIX_WARNING(log, "user {:d}", name);  // a number's format for a string
#elif PELLIX_CASE == 3
    PELLIX_LOG_HERE(log, CPellix::LvlInfo, "user {} {}", name);
#elif PELLIX_CASE == 4
    Pellix::Error(log, "user {}", name);  // C++17: a plain literal is not checked there
#endif
}
