// Fuzz target: pellix-cat reading an arbitrary line file to its end. Byte 0 of the input picks
// the series (bit 0: encrypted), JSON output (bit 1) and content lookup (bit 2); the rest is
// the file, written as a storage's current file beside a content file for record 1. The run
// ends with the status of success or of a read error, prints whole lines only, one JSON object
// per line with --json, and never shows the pass phrase in a diagnostic.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzDecrypter.h"
#include "FuzzTempDir.h"
#include "crypto/CMessageCipher.h"
#include "platform/Env.h"
#include "reader/CatSession.h"

namespace {

using namespace Pellix;
using namespace Pellix::Cat;

class CollectedOutput : public CatOutput {
  public:
    void Out(std::string_view text) override { out.emplace_back(text); }
    void Error(std::string_view message) override { errors.emplace_back(message); }

    std::vector<std::string> out;
    std::vector<std::string> errors;
};

// The content folder of storage "fz" on 2024-02-26 with the content file of record 1 in it.
void MakeContentFiles() {
    static const bool made = [] {
        Env* env = Env::Default();
        const std::string folder = FuzzTempDir() + env->PathSeparator() + "fz20240226";
        FUZZ_CHECK(env->CreateDir(folder).ok(), "content folder");
        const std::string plain = "the payload of record 1\r\n";
        WriteFuzzFile(folder + env->PathSeparator() + "20240226_1.log", plain.data(), plain.size());
        CEncryptEngine engine;
        FUZZ_CHECK(engine.AcquireContext() == kStatusOk, "provider context");
        CMessageCipher cipher(engine);
        CString encrypted;
        FUZZ_CHECK(cipher.EncryptMessage("the payload of record 1", encrypted) == 1, "encrypt");
        const std::string line = encrypted.str() + "\r\n";
        WriteFuzzFile(folder + env->PathSeparator() + "20240226_1.log.enc", line.data(),
                      line.size());
        return true;
    }();
    (void)made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool encrypted = (data[0] & 1) != 0;
    MakeContentFiles();
    Env* env = Env::Default();
    const std::string path =
        FuzzTempDir() + env->PathSeparator() + "fz20240226" + (encrypted ? ".log.enc" : ".log");
    WriteFuzzFile(path, data + 1, size - 1);

    CatOptions options;
    options.paths.push_back(path);
    options.json = (data[0] & 2) != 0;
    options.content = (data[0] & 4) != 0;
    CollectedOutput output;
    SessionContext context;
    context.env = env;
    context.decrypter = &FuzzDecrypter();
    context.output = &output;
    context.today = [] { return 20240226; };
    CatSession session(std::move(options), context);
    const int status = session.Run();

    FUZZ_CHECK(status == kExitOk || status == kExitReadError, "a reading's exit status");
    for (const std::string& text : output.out) {
        FUZZ_CHECK(!text.empty() && text.back() == '\n', "whole lines");
        if ((data[0] & 2) != 0) {
            FUZZ_CHECK(text.front() == '{' && text.size() >= 3 && text[text.size() - 2] == '}' &&
                           text.find('\n') == text.size() - 1,
                       "one JSON object per line");
        }
    }
    for (const std::string& message : output.errors) {
        FUZZ_CHECK(message.find(kDefaultPassPhrase) == std::string::npos, "no pass phrase");
    }
    return 0;
}
