// CursorFile: the text form of a cursor, and its atomic replacement.
#include "CursorFile.h"

#include <memory>

namespace Pellix::Cat {

namespace {

constexpr std::string_view kHeader = "pellix-cat cursor 1";
constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendEscaped(std::string* out, const std::string& text) {
    for (char c : text) {
        if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
            out->push_back('%');
            out->push_back(kHex[static_cast<unsigned char>(c) >> 4]);
            out->push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
        } else {
            out->push_back(c);
        }
    }
}

bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool ParseNumber(const std::string& text, uint64_t limit, uint64_t* value) {
    if (text.empty() || text.size() > 19) return false;
    *value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + static_cast<uint64_t>(c - '0');
    }
    return *value <= limit;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

std::string FormatCursor(const std::vector<CursorEntry>& entries) {
    std::string text(kHeader);
    text.push_back('\n');
    for (const CursorEntry& entry : entries) {
        AppendEscaped(&text, entry.source);
        text.push_back('\t');
        AppendEscaped(&text, entry.storage);
        text.append(entry.encrypted ? "\tencrypted\t" : "\tplain\t");
        text.append(std::to_string(entry.date));
        text.push_back('\t');
        AppendEscaped(&text, entry.file);
        text.push_back('\t');
        text.append(std::to_string(entry.offset));
        text.push_back('\t');
        for (char c : entry.anchor) {
            text.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
            text.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
        }
        text.append(entry.beforeDayStart ? "\t1\n" : "\t0\n");
    }
    return text;
}

bool ParseCursor(const std::string& text, std::vector<CursorEntry>* entries, std::string* error) {
    entries->clear();
    size_t start = 0;
    size_t lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (lineNumber == 1) {
            if (line != kHeader) {
                *error = "not a pellix-cat cursor file";
                return false;
            }
            continue;
        }
        const std::vector<std::string> fields = SplitTabs(line);
        CursorEntry entry;
        uint64_t date = 0;
        if (fields.size() != 8 || !Unescape(fields[0], &entry.source) ||
            !Unescape(fields[1], &entry.storage) ||
            (fields[2] != "plain" && fields[2] != "encrypted") ||
            !ParseNumber(fields[3], 99991231, &date) || !Unescape(fields[4], &entry.file) ||
            !ParseNumber(fields[5], UINT64_MAX / 2, &entry.offset) || fields[6].size() % 2 != 0 ||
            fields[6].size() / 2 > entry.offset || (fields[7] != "0" && fields[7] != "1")) {
            *error = where + "not a cursor entry";
            return false;
        }
        entry.encrypted = fields[2] == "encrypted";
        entry.date = static_cast<int>(date);
        for (size_t i = 0; i < fields[6].size(); i += 2) {
            const int high = HexValue(fields[6][i]);
            const int low = HexValue(fields[6][i + 1]);
            if (high < 0 || low < 0) {
                *error = where + "not a cursor entry";
                return false;
            }
            entry.anchor.push_back(static_cast<char>(high * 16 + low));
        }
        entry.beforeDayStart = fields[7] == "1";
        entries->push_back(std::move(entry));
    }
    if (lineNumber == 0) {
        *error = "not a pellix-cat cursor file (empty)";
        return false;
    }
    return true;
}

Status ReadCursorFile(Env* env, const std::string& path, std::vector<CursorEntry>* entries,
                      std::string* error) {
    entries->clear();
    std::unique_ptr<ReadableFile> file;
    Status status = env->OpenReadable(path, &file);
    if (status.code() == StatusCode::kNotFound) return Status::OK();
    uint64_t length = 0;
    if (status.ok()) status = file->Length(&length);
    // A cursor holds a few lines per source; anything far larger is not one.
    constexpr uint64_t kLimit = 1 << 20;
    std::string text;
    if (status.ok() && length > kLimit) {
        *error = "larger than a cursor file can be";
        return Status::Error(StatusCode::kInvalid, 0, path);
    }
    if (status.ok()) status = file->ReadAt(0, static_cast<size_t>(length), &text);
    if (!status.ok()) {
        *error = status.ToString();
        return status;
    }
    if (!ParseCursor(text, entries, error)) return Status::Error(StatusCode::kInvalid, 0, path);
    return Status::OK();
}

Status WriteCursorFile(Env* env, const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::unique_ptr<WritableFile> file;
    Status status = env->CreateOrTruncate(temporary, &file);
    if (status.ok()) status = file->Append(text.data(), text.size());
    if (status.ok()) status = file->Sync();
    if (status.ok()) status = file->Close();
    file.reset();
    if (status.ok()) status = env->RenameReplacing(temporary, path);
    if (!status.ok()) (void)env->RemoveFile(temporary);
    return status;
}

}  // namespace Pellix::Cat
