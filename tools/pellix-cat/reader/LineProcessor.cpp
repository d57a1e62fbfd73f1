// LineProcessor: from physical lines to printed records.
#include "LineProcessor.h"

#include <vector>

#include "ContentFile.h"
#include "FileNames.h"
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
                             CatOutput* output)
    : m_Options(options),
      m_pEnv(env),
      m_pDecrypter(decrypter),
      m_pOutput(output),
      m_Printer(options.json, options.content, output) {}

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
    bool more = true;
    while (more) {
        lines.clear();
        Status error;
        const FileCursor::Result result = file->cursor.ReadSome(m_pEnv, &lines, &more, &error);
        if (result == FileCursor::Result::kError) {
            // While following, a file held by the writer's flush is read on the next poll.
            if (!file->errorReported && (final || error.code() != StatusCode::kLocked)) {
                Fail(file->cursor.path() + ": cannot read: " + error.ToString());
                file->errorReported = true;
            }
            return result;
        }
        if (result != FileCursor::Result::kOk) return result;
        file->errorReported = false;
        file->replacedPolls = 0;
        for (const std::string& line : lines) Process(file, line);
    }
    if (final && file->cursor.HasPartial()) Process(file, file->cursor.TakePartial());
    return FileCursor::Result::kOk;
}

bool LineProcessor::Shown(const std::string& level) const {
    return m_Options.levels.empty() || m_Options.levels.count(level) != 0;
}

void LineProcessor::Process(TrackedFile* file, const std::string& line) {
    ++file->lineNumber;
    if (file->encrypted) {
        ProcessEncrypted(file, line);
        return;
    }
    Record record;
    record.text = line;
    if (std::optional<RecordLine> parsed = ParseRecordLine(line)) {
        record.line = std::move(*parsed);
        ShowRecord(file, std::move(record));
        return;
    }
    // An encrypted line in a plain file (a renamed file, or lines of both kinds): shown when
    // it decrypts to a record line.
    if (LooksLikeCipherText(line) && DecryptRecord(line, &record)) {
        ShowRecord(file, std::move(record));
        return;
    }
    // The continuation of a message that holds a line break goes with its record.
    record.kind = Record::Kind::kRaw;
    if (file->lastRecordShown) PrintRecord(file, std::move(record));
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
        return;
    }
    // A plain record line passes through.
    if (std::optional<RecordLine> parsed = ParseRecordLine(line)) {
        record.text = line;
        record.line = std::move(*parsed);
        ShowRecord(file, std::move(record));
        return;
    }
    const std::string where = file->cursor.path() + ":" + std::to_string(file->lineNumber);
    if (m_pDecrypter == nullptr) {
        if (!file->decryptFailureReported) {
            Fail(where + ": cannot decrypt: the cryptographic provider is not available");
            file->decryptFailureReported = true;
        }
        return;
    }
    if (!DecryptRecord(line, &record)) {
        if (!file->decryptFailureReported) {
            Fail(where +
                 ": line does not decrypt to a record line (wrong pass phrase, or a damaged "
                 "line); such lines of this file are skipped");
            file->decryptFailureReported = true;
        }
        return;
    }
    ShowRecord(file, std::move(record));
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

void LineProcessor::ShowRecord(TrackedFile* file, Record record) {
    if (record.line.seq == 1) file->seenFirstRecordOfDay = true;
    file->lastRecordShown = Shown(record.line.level);
    if (file->lastRecordShown) PrintRecord(file, std::move(record));
}

void LineProcessor::PrintRecord(TrackedFile* file, Record record) {
    if (m_Options.content && record.kind == Record::Kind::kRecord) AddContent(*file, &record);
    m_Printer.Print(*file, record);
}

void LineProcessor::AddContent(const TrackedFile& file, Record* record) {
    // Plain lines carry no number, so their content files cannot be found. The content folder
    // lies beside the line file (a storage name holding a separator points into a subfolder).
    if (!record->line.seq || !file.storage) return;
    const std::optional<int> day = file.ContentDay(*record->line.seq, record->line.time);
    if (!day) return;
    const std::string folder =
        Join(DirName(file.cursor.path()), ContentFolderName(BaseName(*file.storage), *day));
    const std::string path =
        Join(folder, ContentFileNameOf(*day, *record->line.seq, file.encrypted));
    std::string payload;
    std::string problem;
    switch (ReadContentFile(m_pEnv, path, file.encrypted, m_pDecrypter, &payload, &problem)) {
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
            m_Printer.Print(file, record);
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
