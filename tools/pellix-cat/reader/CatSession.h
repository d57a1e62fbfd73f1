// CatSession: one run of pellix-cat over the PATHs of its command line.
//
// Run reads every PATH once, to its end. For --follow, Start reads what is there and Poll
// reads what was appended since; the caller waits between polls (main polls every 250 ms), so
// tests drive the polls themselves, with the day taken from the `today` they give. With
// --cursor, Start goes on from where the cursor file says and every poll that moved on saves
// it, after flushing the output: a run stopped between polls, and restarted with the same
// cursor, prints exactly the records it had not printed; one killed during a poll prints the
// records of that poll again, never fewer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "CatOutput.h"
#include "LineDecrypter.h"
#include "LineProcessor.h"
#include "Options.h"
#include "Sources.h"
#include "platform/Env.h"

namespace Pellix::Cat {

struct SessionContext {
    Env* env = nullptr;
    LineDecrypter* decrypter = nullptr;  // null: encrypted lines are reported, not read
    CatOutput* output = nullptr;
    std::function<int()> today;  // day number YYYYMMDD of now
    RecordSink* sink = nullptr;  // null: records are printed
};

// The local day number of now through `env`; 0 when the local time cannot be had.
int TodayOf(Env* env);

class CatSession {
  public:
    CatSession(CatOptions options, SessionContext context);

    // Reads every PATH to its end; returns the exit status.
    int Run();

    // --follow: Start reads every PATH as far as it goes, holding partial last lines; each
    // Poll then reads what was appended since. Start returns kExitUsage, with a message, when
    // the cursor file cannot be read.
    int Start();
    void Poll();

    int ExitStatus() const;

  private:
    void AddSources();
    void SaveCursor();

    CatOptions m_Options;
    SessionContext m_Context;
    LineProcessor m_Processor;
    std::vector<std::unique_ptr<Source>> m_Sources;
    std::string m_sSavedCursor;  // the cursor file's content as last saved or read
    bool m_bCursorErrorReported = false;
};

// Reads the pass phrase: the first line of `options.passPhraseFile` when set, else `fromEnv`
// when set and not empty, else the library's default (empty result). False, with *error, when
// the file cannot be read; the message never holds the file's content.
bool ResolvePassPhrase(Env* env, const CatOptions& options, const char* fromEnv,
                       std::string* passPhrase, std::string* error);

}  // namespace Pellix::Cat
