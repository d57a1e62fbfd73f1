// pellix-cat: prints the records of Pellix log files. Parses the command line, wires the
// reader to standard output and error, and, for --follow, waits between polls.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "reader/CatSession.h"
#include "reader/EngineDecrypter.h"
#include "reader/Options.h"

namespace {

using namespace Pellix::Cat;

constexpr auto kPollInterval = std::chrono::milliseconds(250);

class StdOutput : public CatOutput {
  public:
    void Out(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void Error(std::string_view message) override {
        std::fflush(stdout);
        std::fprintf(stderr, "pellix-cat: %.*s\n", static_cast<int>(message.size()),
                     message.data());
    }
};

int Main(int argc, char** argv) {
    const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    StdOutput output;
    if (!parsed.ok) {
        output.Error(parsed.error);
        return kExitUsage;
    }
    const CatOptions& options = parsed.options;
    if (options.help) {
        output.Out(HelpText());
        return kExitOk;
    }

    Pellix::Env* env = Pellix::Env::Default();
    std::string passPhrase;
    std::string error;
    const char* fromEnv = std::getenv("PELLIX_PASSPHRASE");
    if (!ResolvePassPhrase(env, options, fromEnv, &passPhrase, &error)) {
        output.Error(error);
        return kExitUsage;
    }
    EngineDecrypter engine;
    LineDecrypter* decrypter = &engine;
    switch (engine.Init(passPhrase)) {
        case EngineDecrypter::Setup::kOk:
            break;
        case EngineDecrypter::Setup::kNoProvider:
            decrypter = nullptr;  // encrypted lines are reported as they come
            break;
        case EngineDecrypter::Setup::kBadPassPhrase:
            output.Error(std::string("the pass phrase from ") +
                         (options.passPhraseFile ? "--passphrase-file" : "PELLIX_PASSPHRASE") +
                         " is not 36 characters in GUID form (8-4-4-4-12 hexadecimal digits)");
            return kExitUsage;
    }

    SessionContext context;
    context.env = env;
    context.decrypter = decrypter;
    context.output = &output;
    CatSession session(options, context);
    if (!options.follow) {
        const int status = session.Run();
        std::fflush(stdout);
        return status;
    }
    session.Start();
    while (true) {
        std::fflush(stdout);
        std::this_thread::sleep_for(kPollInterval);
        session.Poll();
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pellix-cat: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "pellix-cat: unexpected failure\n");
    }
    return Pellix::Cat::kExitReadError;
}
