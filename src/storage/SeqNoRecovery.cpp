// Sequence-number recovery: a new storage continues above every number of the day, taken
// from today's current file, today's newest rolled-over file and today's content files.
//
// Within a file's tail the highest number counts, not the last one: two writers may queue
// their lines in the opposite order of their numbers, and a storage's report of lost lines
// comes before the older lines it precedes. A line cut short by a process that ended while
// writing never counts in an encrypted series: its cipher text decrypts to a prefix of the
// record line, which lacks the line's own line end.
#include "storage/SeqNoRecovery.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "crypto/CMessageCipher.h"
#include "storage/CLogStorage.h"

namespace Pellix {

namespace {

// atoi of the characters at positions 10 to 16 (fewer when the text is shorter).
int NumberColumn(const char* text, size_t length) {
    if (length <= 10) return 0;
    const std::string digits(text + 10, std::min<size_t>(7, length - 10));
    return std::atoi(digits.c_str());
}

bool IsNumberedPlainLine(const char* line, size_t length) {
    return length >= 30 && (line[20] == ':' || line[23] == ':' || line[26] == '.');
}

// A decrypted record line is whole when it ends in its own carriage return and line feed.
bool IsWholeDecryptedLine(const CString& text) {
    const size_t length = static_cast<size_t>(text.GetLength());
    const char* chars = text.GetString();
    return length >= 2 && chars[length - 2] == '\r' && chars[length - 1] == '\n' &&
           IsNumberedPlainLine(chars, length);
}

}  // namespace

int LastSeqNoInTail(const std::string& tail, bool partialFirst, const CMessageCipher* cipher) {
    int value = 0;
    CString text;
    size_t begin = 0;
    bool first = true;
    while (begin < tail.size()) {
        size_t end = tail.find('\n', begin);
        const size_t next = end == std::string::npos ? tail.size() : end + 1;
        if (end == std::string::npos) end = tail.size();
        // A line as text mode reads it: without its line end.
        size_t length = end - begin;
        if (end < tail.size() && length > 0 && tail[end - 1] == '\r') --length;
        const std::string line = tail.substr(begin, length);
        const bool partial = first && partialFirst;
        first = false;
        begin = next;
        if (cipher != nullptr) {
            if (partial) continue;
            text = CString();
            if (cipher->DecryptLine(line.c_str(), text) < 0 || !IsWholeDecryptedLine(text)) {
                continue;
            }
            value = std::max(value,
                             NumberColumn(text.GetString(), static_cast<size_t>(text.GetLength())));
        } else if (IsNumberedPlainLine(line.data(), line.size())) {
            value = std::max(value, NumberColumn(line.data(), line.size()));
        }
    }
    return value;
}

int LastSeqNoInFile(Env& env, const std::string& path, const CMessageCipher* cipher) {
    std::unique_ptr<ReadableFile> file;
    if (!env.OpenReadable(path, &file).ok()) return 0;
    uint64_t length = 0;
    if (!file->Length(&length).ok()) return 0;
    const bool partialFirst = length > kRecoveryTailBytes;
    const uint64_t offset = partialFirst ? length - kRecoveryTailBytes : 0;
    std::string tail;
    if (!file->ReadAt(offset, kRecoveryTailBytes, &tail).ok()) return 0;
    return LastSeqNoInTail(tail, partialFirst, cipher);
}

int CLogStorage::RecoverSeqNo(const LocalTime& now) const {
    const bool encrypted = Encrypting();
    const std::string date = DateText(now);
    const bool ignoreCase = env().NamesIgnoreCase();
    const char separator = env().PathSeparator();
    int value = 0;

    // Line files can be read unless the series is encrypted and cannot be decrypted.
    bool readLines = true;
    const CMessageCipher* cipher = nullptr;
    if (encrypted) {
        CString workingKey;
        cipher = m_Context.cipher;
        readLines = cipher != nullptr && cipher->WorkingKey(workingKey) >= 0;
    }
    if (readLines) {
        value = std::max(value, LastSeqNoInFile(env(), LinePath(date), cipher));
        // Today's newest rolled-over file of the series: the greatest time stamp.
        std::vector<DirEntry> entries;
        std::string newest;
        std::string newestStamp;
        if (env().ListDir(m_Prefix.folder, &entries).ok()) {
            for (const DirEntry& entry : entries) {
                LineFileName name;
                if (entry.isDirectory ||
                    !ParseLineFileName(entry.name, m_Prefix.base, ignoreCase, &name) ||
                    !name.rolledOver || name.encrypted != encrypted ||
                    name.stamp.compare(0, date.size(), date) != 0) {
                    continue;
                }
                if (name.stamp > newestStamp) {
                    newestStamp = name.stamp;
                    newest = entry.name;
                }
            }
        }
        if (!newest.empty()) {
            value = std::max(value,
                             LastSeqNoInFile(env(), m_Prefix.folder + separator + newest, cipher));
        }
    }

    // Today's content files of the series are named after the numbers of their record lines.
    std::vector<DirEntry> contents;
    const std::string folder = ContentFolderPath(m_sDir.str(), m_sName.str(), separator, date);
    if (env().ListDir(folder, &contents).ok()) {
        for (const DirEntry& entry : contents) {
            int index = 0;
            if (!entry.isDirectory &&
                ParseContentFileName(entry.name, date, encrypted, ignoreCase, &index)) {
                value = std::max(value, index);
            }
        }
    }
    return value;
}

}  // namespace Pellix
