// LineProcessor: from physical lines to printed records.
#include "LineProcessor.h"

#include <algorithm>
#include <vector>

#include "ContentFile.h"
#include "CutRecordLine.h"
#include "FileNames.h"
#include "LocalTimestamp.h"
#include "format/RecordLine.h"

namespace Pellix::Cat {

namespace {

// The shape of a stored cipher-text line: Base64 characters in groups of four, "=" only at
// the end. A record line never has it (it holds blanks and ':').
bool LooksLikeCipherText(const std::string& line) {
    if (line.size() < 4 || line.size() % 4 != 0) return false;
    const size_t end = line.find_last_not_of('=');
    if (end == std::string::npos || line.size() - 1 - end > 2) return false;
    for (size_t i = 0; i <= end; ++i) {
        const char c = line[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/')) {
            return false;
        }
    }
    return true;
}

}  // namespace

LineProcessor::LineProcessor(const CatOptions& options, Env* env, LineDecrypter* decrypter,
                             CatOutput* output, RecordSink* sink)
    : m_Options(options),
      m_pEnv(env),
      m_pDecrypter(decrypter),
      m_pOutput(output),
      m_Printer(options.json, options.content, output),
      m_pSink(sink != nullptr ? sink : &m_Printer) {}

void LineProcessor::Fail(std::string_view message) {
    m_bFailed = true;
    m_pOutput->Error(message);
}

std::string LineProcessor::Join(std::string_view dir, std::string_view name) const {
    if (dir.empty()) return std::string(name);
    std::string path(dir);
    if (path.back() != '/' && path.back() != '\\') path.push_back(m_pEnv->PathSeparator());
    path.append(name);
    return path;
}

FileCursor::Result LineProcessor::ReadAvailable(TrackedFile* file, bool final) {
    std::vector<std::string> lines;
    std::vector<uint64_t> ends;
    bool more = true;
    while (more) {
        lines.clear();
        ends.clear();
        Status error;
        const FileCursor::Result result =
            file->cursor.ReadSome(m_pEnv, &lines, &more, &error, &ends);
        if (result == FileCursor::Result::kError) {
            // While following, a file held by a writer is read on the next poll.
            if (!file->errorReported && (final || error.code() != StatusCode::kLocked)) {
                Fail(file->cursor.path() + ": cannot read: " + error.ToString());
                file->errorReported = true;
            }
            return result;
        }
        if (result != FileCursor::Result::kOk) return result;
        file->errorReported = false;
        file->replacedPolls = 0;
        for (size_t i = 0; i < lines.size(); ++i) Process(file, lines[i], ends[i]);
    }
    if (final && file->cursor.HasPartial()) {
        Process(file, file->cursor.TakePartial(), file->cursor.offset());
    }
    // Each write of the writer holds whole records, so a read that ends at a line end has the
    // last record whole; a partial line held may still be a line of its message.
    if (final || !file->cursor.HasPartial()) Complete(file);
    return FileCursor::Result::kOk;
}

void LineProcessor::Restart(TrackedFile* file) {
    Complete(file);
    file->Restart();
}

bool LineProcessor::Shown(const std::string& level) const {
    return m_Options.levels.empty() || m_Options.levels.count(level) != 0;
}

void LineProcessor::Consume(TrackedFile* file, const std::string& line, uint64_t end) {
    ++file->lineNumber;
    const uint64_t length = end - file->consumed;
    file->consumed = end;
    // The line end that FileCursor took off: "\r\n", "\n", or none for a last partial line.
    file->lastEnding = length >= line.size() + 2 ? "\r\n" : length == line.size() + 1 ? "\n" : "";
    std::string& tail = file->tail;
    tail.append(line.size() > FileCursor::kAnchor ? line.substr(line.size() - FileCursor::kAnchor)
                                                  : line);
    tail.append(file->lastEnding);
    if (tail.size() > FileCursor::kAnchor) tail.erase(0, tail.size() - FileCursor::kAnchor);
}

void LineProcessor::MarkPosition(TrackedFile* file) {
    file->position.offset = file->consumed;
    file->position.anchor = file->tail;
    file->position.stamp = ++m_nPositions;
}

void LineProcessor::Process(TrackedFile* file, const std::string& line, uint64_t end) {
    if (file->encrypted) {
        Consume(file, line, end);
        ProcessEncrypted(file, line);
        return;
    }
    Record record;
    record.text = line;
    if (std::optional<RecordLine> parsed = ParseRecordLine(line)) {
        record.line = std::move(*parsed);
    } else if (!(LooksLikeCipherText(line) && DecryptRecord(line, &record))) {
        // An encrypted line in a plain file (a renamed file, or lines of both kinds) is shown
        // when it decrypts to a record line; any other line continues the message of the
        // record before it, unless it is a record line cut short.
        if (file->pending && !IsCutRecordLine(line)) {
            RecordLine& pending = file->pending->line;
            pending.message += file->lastEnding;
            pending.message += line;
            file->pending->text += "\n";
            file->pending->text += line;
            Consume(file, line, end);
            return;
        }
        Complete(file);
        Consume(file, line, end);
        record.kind = Record::Kind::kRaw;
        if (file->lastRecordShown) PrintRecord(file, std::move(record));
        MarkPosition(file);
        return;
    }
    Complete(file);
    Consume(file, line, end);
    Begin(file, std::move(record));
}

void LineProcessor::Begin(TrackedFile* file, Record record) {
    file->lastRecordShown = Shown(record.line.level);
    file->pending = std::move(record);
}

void LineProcessor::Complete(TrackedFile* file) {
    if (!file->pending) return;
    Record record = std::move(*file->pending);
    file->pending.reset();
    const bool dayStarts = record.line.seq == 1;
    if (file->lastRecordShown) PrintRecord(file, std::move(record));
    // Records before the day's first one are of the day before; from here on, of the file's.
    if (dayStarts) file->seenFirstRecordOfDay = true;
    MarkPosition(file);
}

void LineProcessor::ProcessEncrypted(TrackedFile* file, const std::string& line) {
    // A failed record is stored as "Hash Fail!\r\n" and receives the flush's own line end
    // too, so an empty line follows it.
    if (line.empty()) return;
    Record record;
    if (line == kEncryptFailureText) {
        record.kind = Record::Kind::kHashFail;
        file->lastRecordShown = true;
        PrintRecord(file, std::move(record));
        MarkPosition(file);
        return;
    }
    // A plain record line passes through.
    if (std::optional<RecordLine> parsed = ParseRecordLine(line)) {
        record.text = line;
        record.line = std::move(*parsed);
    } else {
        const std::string where = file->cursor.path() + ":" + std::to_string(file->lineNumber);
        if (m_pDecrypter == nullptr) {
            if (!file->decryptFailureReported) {
                Fail(where + ": cannot decrypt: the cryptographic provider is not available");
                file->decryptFailureReported = true;
            }
            return;
        }
        if (!DecryptRecord(line, &record)) {
            m_pSink->Damaged(*file);
            if (!file->decryptFailureReported) {
                Fail(where +
                     ": line does not decrypt to a record line (wrong pass phrase, or a damaged "
                     "line); such lines of this file are skipped");
                file->decryptFailureReported = true;
            }
            return;
        }
    }
    // A cipher text holds its whole record, line breaks and all.
    Begin(file, std::move(record));
    Complete(file);
}

bool LineProcessor::DecryptRecord(const std::string& cipher, Record* record) {
    if (m_pDecrypter == nullptr) return false;
    std::string plain;
    // The stored text is the whole numbered record line with its own "\r\n".
    if (!m_pDecrypter->Decrypt(cipher, &plain) || plain.size() < kLineEnd.size() ||
        plain.compare(plain.size() - kLineEnd.size(), kLineEnd.size(), kLineEnd) != 0) {
        return false;
    }
    plain.resize(plain.size() - kLineEnd.size());
    std::optional<RecordLine> parsed = ParseRecordLine(plain);
    if (!parsed || !parsed->seq) return false;
    record->text = std::move(plain);
    record->line = std::move(*parsed);
    return true;
}

void LineProcessor::PrintRecord(TrackedFile* file, Record record) {
    if (record.kind == Record::Kind::kRecord) {
        if (m_Options.content) AddContent(*file, &record);
        if (m_Options.json) {
            const std::optional<int> day = file->RecordDay(record.line);
            if (day) record.timestamp = LocalTimestamp(m_pEnv, *day, record.line.time);
        }
    }
    m_pSink->Take(*file, record);
}

void LineProcessor::AddContent(const TrackedFile& file, Record* record) {
    // Plain lines carry no number, so their content files cannot be found. The content folder
    // lies beside the line file (a storage name holding a separator points into a subfolder).
    if (!record->line.seq || !file.storage) return;
    const std::optional<int> day = file.ContentDay(*record->line.seq, record->line.time);
    if (!day) return;
    const std::string_view lineFolder = DirName(file.cursor.path());
    const std::string folder = Join(lineFolder, ContentFolderName(BaseName(*file.storage), *day));
    const std::string path =
        Join(folder, ContentFileNameOf(*day, *record->line.seq, file.encrypted));
    // The content folder lies in the log folder, like the line file: never read through a link.
    const FilePath content =
        FilePath::Beneath(path, std::min(file.cursor.filePath().Root().size(), lineFolder.size()));
    std::string payload;
    std::string problem;
    switch (ReadContentFile(m_pEnv, content, file.encrypted, m_pDecrypter, &payload, &problem)) {
        case ContentResult::kOk:
            record->content = std::move(payload);
            break;
        case ContentResult::kNotFound:
            break;
        case ContentResult::kReadError:
            Fail(path + ": cannot read: " + problem);
            break;
        case ContentResult::kNotDecrypted:
            Fail(path + ": content does not decrypt (wrong pass phrase, or a damaged file)");
            break;
        case ContentResult::kNoDecrypter:
            Fail(path + ": cannot decrypt: the cryptographic provider is not available");
            break;
    }
}

void LineProcessor::PrintContentFile(const std::string& path) {
    const std::string_view name = BaseName(path);
    const std::optional<ContentFileInfo> parsed = IdentifyContentFile(name);
    TrackedFile file(path);
    Record record;
    record.kind = Record::Kind::kContent;
    if (parsed) {
        file.date = parsed->date;
        file.encrypted = parsed->encrypted;
        file.storage = StorageOfContentFolder(BaseName(DirName(path)), parsed->date);
        record.seq = parsed->index;
    }
    std::string payload;
    std::string problem;
    switch (ReadContentFile(m_pEnv, path, file.encrypted, m_pDecrypter, &payload, &problem)) {
        case ContentResult::kOk:
            record.content = std::move(payload);
            m_pSink->Take(file, record);
            return;
        case ContentResult::kNotFound:
            Fail(path + ": no such file");
            return;
        case ContentResult::kReadError:
            Fail(path + ": cannot read: " + problem);
            return;
        case ContentResult::kNotDecrypted:
            Fail(path + ": content does not decrypt (wrong pass phrase, or a damaged file)");
            return;
        case ContentResult::kNoDecrypter:
            Fail(path + ": cannot decrypt: the cryptographic provider is not available");
            return;
    }
}

}  // namespace Pellix::Cat
