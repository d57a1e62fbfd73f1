// Sequence-number recovery: a new storage continues above every number of the day, taken
// from today's current file, today's newest rolled-over file and today's content files.
//
// Lines are read by their grammar (format/RecordLine.h), so no tag length, number width or
// line length hides a number. Within a file's tail the highest number counts, not the last
// one: writers may queue their lines in the opposite order of their numbers.
#include "storage/SeqNoRecovery.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "crypto/CMessageCipher.h"
#include "format/RecordLine.h"
#include "storage/BackwardLines.h"
#include "storage/CLogStorage.h"
#include "storage/FolderListings.h"

namespace Pellix {

namespace {

constexpr int64_t kMaxSeqNo = INT32_MAX;

// The fields of an encrypted series' line: it decrypts to a whole numbered record line.
std::optional<RecordLineFields> DecryptedRecord(std::string_view line, const CMessageCipher& cipher,
                                                CString* text) {
    if (line.empty() || line == kEncryptFailureText) return std::nullopt;
    if (cipher.DecryptLine(std::string(line).c_str(), *text) < 0) return std::nullopt;
    std::string_view plain(text->GetString(), static_cast<size_t>(text->GetLength()));
    if (plain.size() < kLineEnd.size() ||
        plain.substr(plain.size() - kLineEnd.size()) != kLineEnd) {
        return std::nullopt;
    }
    plain.remove_suffix(kLineEnd.size());
    std::optional<RecordLineFields> fields = ParseRecordLine(plain);
    if (fields && !fields->seqNo) return std::nullopt;
    return fields;
}

// Today's newest rolled-over files of the series: those created last (all of them when their
// creation times tie, as a file system that keeps a replaced name's creation time makes them)
// and the one whose name carries the latest time. Creation order holds where the hour repeats
// when clocks go back; the names' order holds where creation times are not kept.
std::vector<std::string> NewestRolledOver(const std::vector<DirEntry>& entries,
                                          const std::string& base, const std::string& date,
                                          bool encrypted, bool ignoreCase) {
    std::vector<const DirEntry*> rolled;
    for (const DirEntry& entry : entries) {
        LineFileName name;
        if (!entry.isDirectory && ParseLineFileName(entry.name, base, ignoreCase, &name) &&
            name.rolledOver && name.encrypted == encrypted &&
            name.stamp.compare(0, date.size(), date) == 0) {
            rolled.push_back(&entry);
        }
    }
    std::vector<std::string> newest;
    if (rolled.empty()) return newest;
    const DirEntry* latestName = rolled.front();
    int64_t latestCreation = rolled.front()->creationTime;
    for (const DirEntry* entry : rolled) {
        latestCreation = std::max(latestCreation, entry->creationTime);
        // Rolled-over names of one storage and day differ only in their digits.
        if (entry->name.compare(base.size(), 14, latestName->name, base.size(), 14) > 0) {
            latestName = entry;
        }
    }
    for (const DirEntry* entry : rolled) {
        if (entry->creationTime == latestCreation || entry == latestName) {
            newest.push_back(entry->name);
        }
    }
    return newest;
}

}  // namespace

LineCount CountLine(std::string_view line, bool cutShort, const CMessageCipher* cipher) {
    std::optional<RecordLineFields> fields;
    CString text;  // holds the decrypted line that `fields` points into
    if (cipher != nullptr) {
        fields = DecryptedRecord(line, *cipher, &text);
    } else {
        fields = ParseRecordLine(line);
        if (!fields && cutShort) {
            fields = ParseCutRecordLine(line);
            if (fields && !fields->seqNo) fields.reset();
        }
    }
    LineCount count;
    if (!fields) return count;
    count.counts = true;
    if (fields->seqNo && *fields->seqNo > 0 && *fields->seqNo <= kMaxSeqNo) {
        count.number = static_cast<int>(*fields->seqNo);
    }
    return count;
}

int LastSeqNoInFile(Env& env, const FilePath& path, const CMessageCipher* cipher,
                    std::optional<uint64_t>* measured) {
    if (measured != nullptr) measured->reset();
    std::unique_ptr<ReadableFile> file;
    if (!env.OpenReadable(path, &file).ok()) return 0;
    uint64_t length = 0;
    if (!file->Length(&length).ok()) return 0;
    if (measured != nullptr) *measured = length;
    BackwardLines lines(file.get(), length, kRecoveryTailBytes);
    BackwardLines::Line line;
    int value = 0;
    bool found = false;
    uint64_t windowStart = 0;  // once a line counts: lines beginning at or before it are not read
    bool last = true;
    while (lines.Previous(&line, windowStart)) {
        const LineCount count = CountLine(line.text, last && !line.ended, cipher);
        last = false;
        if (!count.counts) continue;
        if (!found) {
            found = true;
            windowStart = line.end > kRecoveryTailBytes ? line.end - kRecoveryTailBytes : 0;
        }
        value = std::max(value, count.number);
    }
    return value;
}

bool CLogStorage::ListedAsItIs(const std::string& dayFileName,
                               const std::optional<uint64_t>& dayFileLength,
                               std::vector<DirEntry>* entries) const {
    if (m_pBindListings == nullptr || !dayFileLength) return false;
    if (!m_pBindListings->EntriesOf(InLogDir(m_Place.Prefix().folder), m_Place.Prefix().base,
                                    entries)) {
        return false;
    }
    // A roll-over since the listing (by a process that ended meanwhile) renamed the day's file:
    // the file there now is another one, not yet of the length listed, or none. An empty one
    // may have been rolled over and made again empty (a size limit of 0): listed afresh.
    const bool ignoreCase = env().NamesIgnoreCase();
    for (const DirEntry& entry : *entries) {
        if (!entry.isDirectory && SameName(entry.name, dayFileName, ignoreCase)) {
            return entry.size > 0 && entry.size == *dayFileLength;
        }
    }
    return false;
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
        cipher = m_pCipher;
        readLines = cipher != nullptr && cipher->WorkingKey(workingKey) >= 0;
    }
    if (readLines) {
        std::optional<uint64_t> dayFileLength;
        value = std::max(value,
                         LastSeqNoInFile(env(), InLogDir(LinePath(date)), cipher, &dayFileLength));
        std::vector<DirEntry> entries;
        const std::string dayFileName = LineFileNameOf(m_Place.Prefix().base, date, encrypted);
        if (ListedAsItIs(dayFileName, dayFileLength, &entries) ||
            env().ListDir(InLogDir(m_Place.Prefix().folder), &entries).ok()) {
            for (const std::string& name :
                 NewestRolledOver(entries, m_Place.Prefix().base, date, encrypted, ignoreCase)) {
                value = std::max(
                    value,
                    LastSeqNoInFile(env(), InLogDir(m_Place.Prefix().folder + separator + name),
                                    cipher));
            }
        }
    }

    // Today's content files of the series are named after the numbers of their record lines.
    std::vector<DirEntry> contents;
    const std::string folder =
        ContentFolderPath(m_Place.Dir().str(), m_Place.Name().str(), separator, date);
    if (env().ListDir(InLogDir(folder), &contents).ok()) {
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
