// pellix-cat: prints the records of Pellix log files. Parses the command line, wires the
// reader to standard output and error, and, for --follow, waits between polls until it is
// asked to stop (SIGINT, SIGTERM), then saves its cursor and ends.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pellix/Version.h>

#include "reader/CatSession.h"
#include "reader/EngineDecrypter.h"
#include "reader/Options.h"
#include "reader/Verify.h"

namespace {

using namespace Pellix::Cat;

constexpr auto kPollInterval = std::chrono::milliseconds(250);

volatile std::sig_atomic_t g_nStopRequested = 0;

extern "C" void RequestStop(int) { g_nStopRequested = 1; }

class StdOutput : public CatOutput {
  public:
    void Out(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void Error(std::string_view message) override {
        std::fflush(stdout);
        std::fprintf(stderr, "pellix-cat: %.*s\n", static_cast<int>(message.size()),
                     message.data());
    }
    bool Flush() override { return std::fflush(stdout) == 0 && !std::ferror(stdout); }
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
    if (options.version) {
        output.Out("pellix-cat " PELLIX_VERSION_STRING "\n");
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
    if (options.verify) {
        const int status = RunVerify(options, context, &std::cin);
        std::fflush(stdout);
        return status;
    }
    CatSession session(options, context);
    if (!options.follow) {
        const int status = session.Run();
        std::fflush(stdout);
        return status;
    }
    // A stop between polls leaves the cursor at the last record printed.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    const int started = session.Start();
    if (started != kExitOk) return started;
    while (g_nStopRequested == 0) {
        std::fflush(stdout);
        std::this_thread::sleep_for(kPollInterval);
        if (g_nStopRequested != 0) break;
        session.Poll();
    }
    std::fflush(stdout);
    return kExitOk;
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
