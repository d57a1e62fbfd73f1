// Base64 of cipher text: the standard alphabet (RFC 4648, table 1), no line breaks on output,
// and a lenient decoder that skips every character outside the alphabet.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pellix/CString.h>

namespace Pellix {

// Base64 of `count` bytes. Returns false for a null byte pointer and leaves `text` unchanged
// then.
bool EncodeBase64(const uint8_t* bytes, size_t count, CString& text);
// The same Base64 into `out`, which receives exactly 4 * ceil(count / 3) characters and no
// terminating zero; returns that count. `bytes` may lie inside `out` from out + ceil(count / 3)
// on, as when they end where the text ends: each group is read before its characters are
// written, and the characters never reach a group not yet read.
size_t EncodeBase64Into(const uint8_t* bytes, size_t count, char* out);
// Test hook: EncodeBase64Into without the vector steps that it takes where the processor has
// them.
size_t TEST_EncodeBase64IntoWithoutVectors(const uint8_t* bytes, size_t count, char* out);
// Base64 of the `length` bytes at `text` and a zero byte after them, each of these length + 1
// bytes XORed first with the byte of `mask` at its place: the cipher text of a text under a
// stream cipher's key stream. `mask` holds at least length + 1 bytes, and `out` receives
// exactly 4 * ceil((length + 1) / 3) characters and no terminating zero; returns that count.
// A text ends at its first zero byte: one holding a zero among its `length` bytes is declined
// (0, and what `out` holds is of no use), so that its caller cuts it there. Reads no byte of
// `text` past its length; `out` overlaps neither.
size_t EncodeBase64Masked(const uint8_t* text, size_t length, const uint8_t* mask, char* out);
// Test hooks: EncodeBase64Masked without the vector steps that it takes where the processor has
// them, and without the wide (AVX2) ones only.
size_t TEST_EncodeBase64MaskedWithoutVectors(const uint8_t* text, size_t length,
                                             const uint8_t* mask, char* out);
size_t TEST_EncodeBase64MaskedWithoutWideSteps(const uint8_t* text, size_t length,
                                               const uint8_t* mask, char* out);
// Decodes the alphabet's characters and skips every other character ("=" included, which is
// no end mark). Writes at most `length` bytes to `bytes`; returns false for a null argument.
bool DecodeBase64(const char* text, size_t length, uint8_t* bytes, size_t* count);

}  // namespace Pellix
