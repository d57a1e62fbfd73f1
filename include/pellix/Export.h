// PELLIX_API marks the exported interface of the Pellix shared library.
#pragma once

#if defined(PELLIX_STATIC)
#define PELLIX_API
#elif defined(_WIN32)
#if defined(PELLIX_BUILDING)
#define PELLIX_API __declspec(dllexport)
#else
#define PELLIX_API __declspec(dllimport)
#endif
#else
#if defined(PELLIX_BUILDING)
#define PELLIX_API __attribute__((visibility("default")))
#else
#define PELLIX_API
#endif
#endif

// Lets GCC and clang check printf-style arguments; other compilers ignore it.
#if defined(__GNUC__) || defined(__clang__)
#define PELLIX_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define PELLIX_PRINTF(fmt, first)
#endif
