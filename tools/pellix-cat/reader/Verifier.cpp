// Verifier: records and JSON objects into per-day number checks.
#include "Verifier.h"

#include "FlatJson.h"

namespace Pellix::Cat {

namespace {

std::string Where(const TrackedFile& file) {
    return file.cursor.path() + ":" + std::to_string(file.lineNumber);
}

// A field of another type is treated like a missing one, so callers test only for null. The
// pointer leads into `object` and is valid only as long as that map lives.
const JsonValue* Field(const std::map<std::string, JsonValue>& object, const char* key,
                       JsonValue::Type type) {
    const auto found = object.find(key);
    return found != object.end() && found->second.type == type ? &found->second : nullptr;
}

// "2026-12-25T..." -> 20261225; 0 when the text has not that shape.
int DayOfTimestamp(const std::string& timestamp) {
    // The length test comes first, so the fixed indexes below, up to 9, stay in bounds.
    if (timestamp.size() < 10 || timestamp[4] != '-' || timestamp[7] != '-') return 0;
    int day = 0;
    // These are the digit positions of "2026-12-25", with the dashes at 4 and 7 left out. Month
    // and day are not range-checked.
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (timestamp[i] < '0' || timestamp[i] > '9') return 0;
        day = day * 10 + (timestamp[i] - '0');
    }
    return day;
}

// Turns exactly eight digits into a number, "20261225" -> 20261225. Any other text gives 0, which
// TakeJson takes as no date.
int DayOfText(const std::string& text) {
    if (text.size() != 8) return 0;
    int day = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        day = day * 10 + (c - '0');
    }
    return day;
}

}  // namespace

NumberCheck& Verifier::Day(const std::string& storage, int day, bool ownFile) {
    auto found = m_Days.find({storage, day});
    if (found == m_Days.end()) {
        found =
            m_Days.emplace(std::make_pair(storage, day), NumberCheck(storage, day, ownFile)).first;
    }
    // An entry may have been created with `ownFile` false, by records of this day found in the
    // next day's file. The requirement is therefore raised here too, and a later call with false
    // does not take it back.
    if (ownFile) found->second.RequireFromOne();
    return found->second;
}

void Verifier::Take(const TrackedFile& file, const Record& record) {
    const std::string storage = file.storage.value_or("(unnamed)");
    const int fileDay = file.date.value_or(0);
    switch (record.kind) {
        case Record::Kind::kRecord: {
            if (!record.line.seq) {
                Day(storage, fileDay, true).AddUnnumbered();
                return;
            }
            const int64_t seq = *record.line.seq;
            const int day = file.RecordDay(record.line).value_or(fileDay);
            // In the first file of 20261225, a record numbered 870 at 23:59:59.990 before any
            // number 1 counts for 20261224. `ownFile` is then false, as that day's own file was
            // not what was read.
            NumberCheck& check = Day(storage, day, day == fileDay);
            check.AddNumber(seq);
            // The message sits in a numbered record itself, so its number is added above as well.
            if (IsLostLinesMessage(record.line.message)) {
                check.AddLostLines(record.line.message + " (record " + std::to_string(seq) + ")");
            }
            return;
        }
        case Record::Kind::kRaw:
            Day(storage, fileDay, true).AddDamaged(Where(file));
            return;
        case Record::Kind::kHashFail:
            Day(storage, fileDay, true).AddHashFail(Where(file));
            return;
        case Record::Kind::kContent:
            return;
    }
}

void Verifier::Damaged(const TrackedFile& file) {
    Day(file.storage.value_or("(unnamed)"), file.date.value_or(0), true).AddDamaged(Where(file));
}

void Verifier::TakeJson(const std::string& line, const std::string& where) {
    if (line.empty()) return;
    const auto object = ParseJsonObject(line);
    const JsonValue* date = object ? Field(*object, "date", JsonValue::Type::kString) : nullptr;
    const int fileDay = date ? DayOfText(date->text) : 0;
    // Without a usable date there is no day to report under, so only the place is kept. One such
    // line is enough to make Report return false.
    if (!object || fileDay == 0) {
        m_NotRecords.push_back(where);
        return;
    }
    const JsonValue* storageField = Field(*object, "storage", JsonValue::Type::kString);
    const std::string storage = storageField ? storageField->text : "(unnamed)";
    if (const JsonValue* error = Field(*object, "error", JsonValue::Type::kString)) {
        if (error->text == "Hash Fail!") Day(storage, fileDay, true).AddHashFail(where);
        return;
    }
    const JsonValue* seq = Field(*object, "seq", JsonValue::Type::kNumber);
    const JsonValue* level = Field(*object, "level", JsonValue::Type::kString);
    if (level == nullptr) {
        // A content file read as a PATH is no record; any other object without a level is a
        // line that belongs to no record.
        if (object->count("content") == 0) Day(storage, fileDay, true).AddDamaged(where);
        return;
    }
    if (seq == nullptr) {
        Day(storage, fileDay, true).AddUnnumbered();
        return;
    }
    const JsonValue* timestamp = Field(*object, "timestamp", JsonValue::Type::kString);
    const int stamped = timestamp ? DayOfTimestamp(timestamp->text) : 0;
    // The timestamp's day wins over the file's: date "20261225" with timestamp
    // "2026-12-24T23:59:59" counts for 20261224. The file's date serves when the timestamp is
    // absent or malformed.
    const int day = stamped != 0 ? stamped : fileDay;
    NumberCheck& check = Day(storage, day, day == fileDay);
    int64_t number = 0;
    for (char c : seq->text) {
        // The bound is tested before multiplying: `number` is at most 2^40 here, so the next value
        // stays far below the int64_t limit. A sign, fraction or exponent fails the digit test.
        if (c < '0' || c > '9' || number > (int64_t{1} << 40)) {
            m_NotRecords.push_back(where);
            return;
        }
        number = number * 10 + (c - '0');
    }
    check.AddNumber(number);
    const JsonValue* message = Field(*object, "message", JsonValue::Type::kString);
    if (message != nullptr && IsLostLinesMessage(message->text)) {
        check.AddLostLines(message->text + " (record " + seq->text + ")");
    }
}

bool Verifier::Report(CatOutput* output) const {
    // Having seen no records at all counts as not complete.
    bool all = !m_Days.empty() && m_NotRecords.empty();
    for (const auto& entry : m_Days) {
        bool complete = false;
        output->Out(entry.second.Report(&complete));
        // The day's report is printed before this, so one incomplete day does not keep later ones
        // from being shown.
        all = all && complete;
    }
    if (!m_NotRecords.empty()) {
        std::string text =
            "lines that are not pellix-cat records (" + std::to_string(m_NotRecords.size()) + "):";
        // Only the first 20 places are named; the count above covers them all.
        for (size_t i = 0; i < m_NotRecords.size() && i < 20; ++i) text += " " + m_NotRecords[i];
        output->Out(text + "\n");
    }
    if (m_Days.empty()) output->Out("no records\n");
    output->Out(all ? "verify: complete\n" : "verify: NOT complete\n");
    return all;
}

}  // namespace Pellix::Cat
