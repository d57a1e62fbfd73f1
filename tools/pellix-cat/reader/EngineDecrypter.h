// EngineDecrypter: LineDecrypter over the library's own engine and message cipher, so the
// reader decrypts exactly as the library encrypts (CEncryptEngine over the platform's
// cryptographic provider, the working key derived from the pass phrase).
#pragma once

#include <memory>
#include <string>

#include "LineDecrypter.h"
#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"
#include "platform/CryptoProvider.h"

namespace Pellix::Cat {

class EngineDecrypter : public LineDecrypter {
  public:
    enum class Setup { kOk, kNoProvider, kBadPassPhrase };

    // `provider` must outlive the decrypter (CryptoProvider::Default() when null).
    explicit EngineDecrypter(CryptoProvider* provider = nullptr);

    // Acquires the provider context and sets the pass phrase (the library's default when
    // empty). kBadPassPhrase when it is not 36 characters in GUID form.
    Setup Init(const std::string& passPhrase);

    bool Decrypt(const std::string& cipher, std::string* plain) override;

  private:
    CEncryptEngine m_Engine;
    CMessageCipher m_Cipher;
};

}  // namespace Pellix::Cat
