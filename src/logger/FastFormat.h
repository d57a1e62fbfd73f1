// FastFormat: the record message for the few format forms that are cheap to print by hand.
//
// It takes plain text, "%%", "%d", "%s" and "%.Nf" with N from 0 to 6, and prints them byte for
// byte as the C runtime's vsnprintf does. Anything else it declines, and the caller formats
// with vsnprintf: other conversions, flags, widths, a null string, a double that is not finite
// or whose magnitude reaches 2^53, a rounding mode other than to nearest, and output longer
// than the room given.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace Pellix {

// Prints `format` with `args` into `out`, terminated, and sets *length to the characters
// printed; the bytes of `out` after the terminating zero may change too. False when the format
// or an argument is one it declines; what `out` then holds is of no use, and `args` must not be
// read again (the caller formats from a copy of its arguments).
// REQUIRES: capacity >= 1.
bool TryFastFormat(char* out, size_t capacity, const char* format, va_list args, size_t* length);

}  // namespace Pellix
