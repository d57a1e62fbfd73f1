// LineDecrypter: turns one stored cipher-text line back into its text.
#pragma once

#include <string>

namespace Pellix::Cat {

class LineDecrypter {
  public:
    virtual ~LineDecrypter() = default;
    // The text of one cipher-text line (without its line end). False when the engine fails;
    // a wrong pass phrase is no failure here: it yields meaningless text.
    virtual bool Decrypt(const std::string& cipher, std::string* plain) = 0;
};

}  // namespace Pellix::Cat
