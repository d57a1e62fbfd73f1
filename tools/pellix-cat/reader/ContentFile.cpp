// ContentFile: reading and decrypting content files.
#include "ContentFile.h"

#include <memory>

namespace Pellix::Cat {

namespace {

constexpr const char* kEncryptFail = "Encrypt Fail!";

bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

Status ReadWhole(Env* env, const FilePath& path, std::string* data) {
    std::unique_ptr<ReadableFile> file;
    Status status = env->OpenReadable(path, &file);
    if (!status.ok()) return status;
    uint64_t length = 0;
    status = file->Length(&length);
    if (!status.ok()) return status;
    return file->ReadAt(0, static_cast<size_t>(length), data);
}

}  // namespace

size_t DecodedLength(const std::string& cipher) {
    size_t count = 0;
    for (char c : cipher) count += IsBase64Char(c) ? 1 : 0;
    return count / 4 * 3 + (count % 4 == 0 ? 0 : count % 4 - 1);
}

bool DecryptedWhole(const std::string& cipher, const std::string& plain) {
    return plain.size() + 1 == DecodedLength(cipher);
}

ContentResult ReadContentFile(Env* env, const FilePath& path, bool encrypted,
                              LineDecrypter* decrypter, std::string* payload,
                              std::string* problem) {
    std::string data;
    const Status status = ReadWhole(env, path, &data);
    if (status.code() == StatusCode::kNotFound) return ContentResult::kNotFound;
    if (!status.ok()) {
        *problem = status.ToString();
        return ContentResult::kReadError;
    }
    if (!encrypted) {
        *payload = std::move(data);
        return ContentResult::kOk;
    }
    if (decrypter == nullptr) return ContentResult::kNoDecrypter;

    payload->clear();
    size_t begin = 0;
    while (begin < data.size()) {
        size_t end = data.find('\n', begin);
        if (end == std::string::npos) end = data.size();
        std::string line = data.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.compare(0, 13, kEncryptFail) == 0 &&
            line.find_first_not_of(' ', 13) == std::string::npos) {
            payload->append(kEncryptFail);
            continue;
        }
        std::string text;
        if (!decrypter->Decrypt(line, &text) || !DecryptedWhole(line, text)) {
            return ContentResult::kNotDecrypted;
        }
        payload->append(text);
    }
    return ContentResult::kOk;
}

}  // namespace Pellix::Cat
