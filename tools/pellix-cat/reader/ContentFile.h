// ContentFile: the payload of one content file, decrypted when the file is encrypted.
//
// A plain content file holds the payload unchanged. An encrypted one holds one cipher-text
// line per content record ("\r\n" after each); their texts, joined, are the payload. A record
// that could not be encrypted when it was written is stored as "Encrypt Fail!" and 15 blanks,
// and reads as "Encrypt Fail!".
#pragma once

#include <string>

#include "LineDecrypter.h"
#include "platform/Env.h"

namespace Pellix::Cat {

enum class ContentResult {
    kOk,
    kNotFound,
    kReadError,     // *problem says why
    kNotDecrypted,  // a line did not decrypt to a text: a wrong pass phrase, or damage
    kNoDecrypter,   // encrypted, and no decrypter is available
};

ContentResult ReadContentFile(Env* env, const FilePath& path, bool encrypted,
                              LineDecrypter* decrypter, std::string* payload, std::string* problem);

// The number of bytes a cipher-text line decodes to: Base64 alphabet characters only, four
// giving three bytes, a last group of two or three giving one or two.
size_t DecodedLength(const std::string& cipher);

// True when `plain`, decrypted from `cipher`, ends exactly at the zero byte enciphered with
// it: the text is one byte shorter than the decoded bytes. Under a wrong pass phrase the
// decrypted bytes end there only by chance (about one in 256).
bool DecryptedWhole(const std::string& cipher, const std::string& plain);

}  // namespace Pellix::Cat
