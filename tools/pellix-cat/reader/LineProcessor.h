// LineProcessor: turns the lines of a tracked file into printed records.
//
// Decrypts the lines of encrypted files, parses record lines, gathers the lines of a message
// that holds line breaks into its record, applies --level, looks up the content of numbered
// records for --content, prints, and reports what it could not read. After each record it
// notes in the file's `position` where the next one starts. Called from one thread only.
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
    // Records go to `sink`, or are printed when it is null.
    LineProcessor(const CatOptions& options, Env* env, LineDecrypter* decrypter, CatOutput* output,
                  RecordSink* sink = nullptr);

    // Reads everything that is in the file now. With `final` a partial last line is taken as
    // a line (the file will not grow any more); otherwise it is held for the next read, and
    // with it the record before it, whose message it may continue.
    FileCursor::Result ReadAvailable(TrackedFile* file, bool final);

    // Reads the file from its start again, after the record being read is complete.
    void Restart(TrackedFile* file);

    // Prints a content file given as a PATH.
    void PrintContentFile(const std::string& path);

    // Reports a problem on standard error and marks the run as failed.
    void Fail(std::string_view message);
    bool failed() const { return m_bFailed; }

    Env* env() const { return m_pEnv; }
    // `dir` joined with `name` by the platform's separator; `name` alone when `dir` is empty.
    std::string Join(std::string_view dir, std::string_view name) const;

  private:
    // Handles one physical line of `file`, which ends at offset `end`.
    void Process(TrackedFile* file, const std::string& line, uint64_t end);
    bool Shown(const std::string& level) const;
    void ProcessEncrypted(TrackedFile* file, const std::string& line);
    // Takes the line as read: it ends at `end`.
    void Consume(TrackedFile* file, const std::string& line, uint64_t end);
    // A record line starts a record.
    void Begin(TrackedFile* file, Record record);
    // The record being read is complete: printed when --level selects it.
    void Complete(TrackedFile* file);
    // The next record starts at file->consumed.
    void MarkPosition(TrackedFile* file);
    // Fills *record from a cipher-text line that decrypts to a numbered record line.
    bool DecryptRecord(const std::string& cipher, Record* record);
    void PrintRecord(TrackedFile* file, Record record);
    void AddContent(const TrackedFile& file, Record* record);

    const CatOptions& m_Options;
    Env* m_pEnv;
    LineDecrypter* m_pDecrypter;
    CatOutput* m_pOutput;
    RecordPrinter m_Printer;
    RecordSink* m_pSink;
    bool m_bFailed = false;
    uint64_t m_nPositions = 0;  // the stamp of the last position taken
};

}  // namespace Pellix::Cat
