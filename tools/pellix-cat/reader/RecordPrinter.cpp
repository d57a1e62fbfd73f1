// RecordPrinter: the text and JSON forms of a record.
#include "RecordPrinter.h"

#include "JsonText.h"
#include "format/RecordLine.h"

namespace Pellix::Cat {

namespace {

// Line ends of the payload are printed as "\n", like those of the lines, so that standard
// output in text mode shows the platform's own.
void AppendPayload(std::string* out, const std::string& payload) {
    for (size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '\r' && i + 1 < payload.size() && payload[i + 1] == '\n') continue;
        out->push_back(payload[i]);
    }
    if (payload.empty() || payload.back() != '\n') out->push_back('\n');
}

void Field(std::string* out, const char* name) {
    if (out->size() > 1) out->push_back(',');
    out->push_back('"');
    out->append(name);
    out->append("\":");
}

void StringField(std::string* out, const char* name, const std::optional<std::string>& value) {
    Field(out, name);
    if (value) {
        AppendJsonString(out, *value);
    } else {
        out->append("null");
    }
}

}  // namespace

void RecordPrinter::Print(const TrackedFile& file, const Record& record) {
    m_pOutput->Out(m_bJson ? Json(file, record) : Text(record));
}

std::string RecordPrinter::Text(const Record& record) const {
    std::string out;
    switch (record.kind) {
        case Record::Kind::kRecord:
        case Record::Kind::kRaw:
            out = record.text + "\n";
            break;
        case Record::Kind::kHashFail:
            out = std::string(kEncryptFailureText) + "\n";
            break;
        case Record::Kind::kContent:
            AppendPayload(&out, record.content.value_or(std::string()));
            return out;
    }
    if (m_bContent && record.content) AppendPayload(&out, *record.content);
    return out;
}

std::string RecordPrinter::Json(const TrackedFile& file, const Record& record) const {
    const bool isRecord = record.kind == Record::Kind::kRecord;
    const auto fromLine = [&](const std::string& value) {
        return isRecord ? std::optional<std::string>(value) : std::nullopt;
    };
    std::optional<std::string> message;
    if (isRecord) message = record.line.message;
    if (record.kind == Record::Kind::kRaw) message = record.text;

    std::string out = "{";
    StringField(&out, "timestamp", record.timestamp);
    StringField(&out, "storage", file.storage);
    StringField(&out, "file", file.cursor.path());
    StringField(&out, "date",
                file.date ? std::optional<std::string>(std::to_string(*file.date)) : std::nullopt);
    Field(&out, "seq");
    const std::optional<int64_t> seq = isRecord ? record.line.seq : record.seq;
    out.append(seq ? std::to_string(*seq) : "null");
    StringField(&out, "time", fromLine(record.line.time));
    StringField(&out, "level", fromLine(record.line.level));
    StringField(&out, "tag", fromLine(record.line.tag));
    StringField(&out, "message", message);
    if (m_bContent || record.kind == Record::Kind::kContent) {
        StringField(&out, "content", record.content);
    }
    if (record.kind == Record::Kind::kHashFail) {
        StringField(&out, "error", std::string(kEncryptFailureText));
    }
    out.append("}\n");
    return out;
}

}  // namespace Pellix::Cat
