// Fuzz target: the file-name grammar of the storage and of pellix-cat. The input is a storage
// name prefix, "/", and a folder entry's name. Whatever a parser accepts must rebuild to the
// same name and carry a valid date (and time), and every line or content file that pellix-cat
// identifies must be accepted by the storage's own grammar with the same storage, day and
// index.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "format/FileNames.h"
#include "reader/FileNames.h"

namespace {

using namespace Pellix;

bool AllDigits(const std::string& text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void CheckLineFileName(const std::string& base, const std::string& entry) {
    LineFileName exact;
    const bool parsed = ParseLineFileName(entry, base, false, &exact);
    LineFileName anyCase;
    const bool parsedAnyCase = ParseLineFileName(entry, base, true, &anyCase);
    FUZZ_CHECK(!parsed || parsedAnyCase, "letter case ignored accepts more, never less");
    if (parsed) {
        FUZZ_CHECK(exact.stamp.size() == (exact.rolledOver ? 14u : 8u) && AllDigits(exact.stamp),
                   "a stamp of 8 or 14 digits");
        FUZZ_CHECK(entry == base + exact.stamp + SeriesSuffix(exact.encrypted),
                   "the name rebuilds");
        FUZZ_CHECK(IsValidDayNumber(std::stoi(exact.stamp.substr(0, 8))) &&
                       (!exact.rolledOver || IsValidClockTime(std::stoi(exact.stamp.substr(8)))),
                   "a valid date and time");
    }
    if (parsedAnyCase) {
        FUZZ_CHECK(SameName(entry, base + anyCase.stamp + SeriesSuffix(anyCase.encrypted), true),
                   "the name rebuilds but for letter case");
    }
}

void CheckContentFolderName(const std::string& base, const std::string& entry) {
    int day = 0;
    if (ParseContentFolderName(entry, base, false, &day)) {
        FUZZ_CHECK(IsValidDayNumber(day), "a valid day");
        FUZZ_CHECK(entry == base + std::to_string(day), "the folder name rebuilds");
        LineFileName line;
        FUZZ_CHECK(!ParseLineFileName(entry, base, true, &line), "no folder is a line file");
    }
}

void CheckContentFileName(const std::string& entry) {
    const std::string head = entry.substr(0, 8);
    const std::string date = head.size() == 8 && AllDigits(head) ? head : "20240226";
    for (const bool encrypted : {false, true}) {
        int index = -1;
        if (ParseContentFileName(entry, date, encrypted, false, &index)) {
            FUZZ_CHECK(index >= 0, "an index without sign");
            FUZZ_CHECK(entry == date + "_" + std::to_string(index) + SeriesSuffix(encrypted),
                       "the content file name rebuilds");
        }
    }
}

void CheckReaderNames(const std::string& entry) {
    if (const auto line = Cat::IdentifyLineFile(entry)) {
        FUZZ_CHECK(Cat::IsDayNumber(line->date), "a plausible day");
        LineFileName parsed;
        FUZZ_CHECK(ParseLineFileName(entry, line->storage, false, &parsed),
                   "the storage's grammar accepts what the reader identifies");
        FUZZ_CHECK(parsed.rolledOver == line->rolled && parsed.encrypted == line->encrypted &&
                       parsed.stamp.compare(0, 8, std::to_string(line->date)) == 0,
                   "both read the same day and kind");
        if (!line->rolled) {
            FUZZ_CHECK(Cat::CurrentFileName(line->storage, line->date, line->encrypted) == entry,
                       "the current file name rebuilds");
        }
    }
    if (const auto content = Cat::IdentifyContentFile(entry)) {
        FUZZ_CHECK(Cat::IsDayNumber(content->date) && content->index >= 0,
                   "a plausible day and an index without sign");
        int index = -1;
        if (ParseContentFileName(entry, std::to_string(content->date), content->encrypted, false,
                                 &index)) {
            FUZZ_CHECK(index == content->index, "both read the same index");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t slash = input.find('/');
    const std::string base = slash == std::string::npos ? "orders" : input.substr(0, slash);
    const std::string entry = slash == std::string::npos ? input : input.substr(slash + 1);
    CheckLineFileName(base, entry);
    CheckContentFolderName(base, entry);
    CheckContentFileName(entry);
    CheckReaderNames(entry);
    return 0;
}
