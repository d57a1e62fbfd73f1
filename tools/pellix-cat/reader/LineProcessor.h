// LineProcessor: turns the lines of a tracked file into printed records.
//
// Decrypts the lines of encrypted files, parses record lines, applies --level, looks up the
// content of numbered records for --content, prints, and reports what it could not read.
// Called from one thread only.
#pragma once

#include <string>
#include <string_view>

#include "CatOutput.h"
#include "LineDecrypter.h"
#include "Options.h"
#include "RecordPrinter.h"
#include "TrackedFile.h"
#include "platform/Env.h"

namespace Pellix::Cat {

class LineProcessor {
  public:
    LineProcessor(const CatOptions& options, Env* env, LineDecrypter* decrypter, CatOutput* output);

    // Reads everything that is in the file now. With `final` a partial last line is taken as
    // a line (the file will not grow any more); otherwise it is held for the next read.
    FileCursor::Result ReadAvailable(TrackedFile* file, bool final);

    // Handles one physical line of `file`.
    void Process(TrackedFile* file, const std::string& line);

    // Prints a content file given as a PATH.
    void PrintContentFile(const std::string& path);

    // Reports a problem on standard error and marks the run as failed.
    void Fail(std::string_view message);
    bool failed() const { return m_bFailed; }

    Env* env() const { return m_pEnv; }
    // `dir` joined with `name` by the platform's separator; `name` alone when `dir` is empty.
    std::string Join(std::string_view dir, std::string_view name) const;

  private:
    bool Shown(const std::string& level) const;
    void ProcessEncrypted(TrackedFile* file, const std::string& line);
    // Fills *record from a cipher-text line that decrypts to a numbered record line.
    bool DecryptRecord(const std::string& cipher, Record* record);
    // A record line: printed when --level selects it; lines that follow it go with it.
    void ShowRecord(TrackedFile* file, Record record);
    void PrintRecord(TrackedFile* file, Record record);
    void AddContent(const TrackedFile& file, Record* record);

    const CatOptions& m_Options;
    Env* m_pEnv;
    LineDecrypter* m_pDecrypter;
    CatOutput* m_pOutput;
    RecordPrinter m_Printer;
    bool m_bFailed = false;
};

}  // namespace Pellix::Cat
