// LogAudit: reading back what the library wrote, for the tests that check whole runs (crash
// recovery, the concurrency soak): record lines parsed field by field, the line files of a
// storage grouped by day, and the content files of a day.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"

namespace Pellix {

// The fields of a numbered record line "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s" (without its
// line end), for tags of at most 9 characters.
struct AuditRecord {
    std::string tag;  // without its padding
    int seqNo = 0;
    std::string level;  // without its padding
    std::string message;
};
// True when `line` has exactly that form.
bool ParseNumberedRecord(const std::string& line, AuditRecord* record);

// The lines of `bytes` split at "\r\n", without their line ends; a last piece without a line
// end goes to *unterminated (empty when the bytes end in "\r\n").
std::vector<std::string> SplitLines(const std::string& bytes, std::string* unterminated);

// The plain line files of storage `name` in `dir`, by day ("YYYYMMDD"): each day's rolled-over
// files in the order of their roll-over, then the day's current file (when present).
std::map<std::string, std::vector<std::string>> LineFilesByDay(const std::string& dir,
                                                               const std::string& name,
                                                               bool encrypted = false);

// The content files of storage `name` in `dir` (of the encrypted series or the plain one), by
// day and then by index, as full paths.
std::map<std::string, std::map<int, std::string>> ContentFilesByDay(const std::string& dir,
                                                                    const std::string& name,
                                                                    bool encrypted = false);

// Turns what a series stored back into text: a stored line into its record line (without the
// line end), a content file into its payload. For the encrypted series it decrypts under the
// default pass phrase with the platform's provider; for the plain series the text is as stored.
class SeriesReader {
  public:
    explicit SeriesReader(bool encrypted);
    bool encrypted() const { return m_bEncrypted; }
    // False when an encrypted text does not decrypt to a whole record line (a line) or lacks
    // its line end (a content file).
    bool Line(const std::string& stored, std::string* line) const;
    bool Payload(const std::string& stored, std::string* payload) const;

  private:
    CEncryptEngine m_Engine;
    CMessageCipher m_Cipher;
    const bool m_bEncrypted;
};

}  // namespace Pellix
