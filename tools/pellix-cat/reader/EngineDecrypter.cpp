// EngineDecrypter: decryption through CEncryptEngine and CMessageCipher.
#include "EngineDecrypter.h"

namespace Pellix::Cat {

EngineDecrypter::EngineDecrypter(CryptoProvider* provider)
    : m_Engine(provider), m_Cipher(m_Engine) {}

EngineDecrypter::Setup EngineDecrypter::Init(const std::string& passPhrase) {
    if (m_Engine.AcquireContext() < 0) return Setup::kNoProvider;
    if (!passPhrase.empty() && !m_Cipher.SetPassPhrase(passPhrase.c_str())) {
        return Setup::kBadPassPhrase;
    }
    return Setup::kOk;
}

bool EngineDecrypter::Decrypt(const std::string& cipher, std::string* plain) {
    CString text;
    if (m_Cipher.DecryptLine(cipher.c_str(), text) < 0) return false;
    *plain = std::move(text.str());
    return true;
}

}  // namespace Pellix::Cat
