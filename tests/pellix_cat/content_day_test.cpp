// Which day's content folder holds a record's content: the file's own day, except for the
// afternoon records before the first record numbered 1 in the first file of a day, which were
// queued before midnight and written after it.
#include <gtest/gtest.h>

#include "reader/TrackedFile.h"

namespace Pellix::Cat {
namespace {

TEST(ContentDay, OnlyTheDaysFirstFileHoldsRecordsOfTheDayBefore) {
    const struct {
        const char* name;
        bool firstOfDay;
        bool seenFirstRecord;
        int64_t seq;
        const char* time;
        int day;
    } cases[] = {
        {"late record at the start of the day's first file", true, false, 523, "23:59:59.900",
         20240229},
        {"the day's record 1", true, false, 1, "00:00:00.100", 20240301},
        {"after the day's record 1", true, true, 523, "23:59:59.900", 20240301},
        {"a morning record: the day's first files are gone", true, false, 523, "09:30:00.000",
         20240301},
        {"afternoon record of a later file", false, false, 523, "23:59:59.900", 20240301},
    };
    for (const auto& c : cases) {
        TrackedFile file("orders20240301.log");
        file.date = 20240301;
        file.firstOfDay = c.firstOfDay;
        file.seenFirstRecordOfDay = c.seenFirstRecord;
        EXPECT_EQ(file.ContentDay(c.seq, c.time), c.day) << c.name;
    }
    TrackedFile unnamed("app.log");
    EXPECT_EQ(unnamed.ContentDay(5, "10:00:00.000"), std::nullopt);
}

}  // namespace
}  // namespace Pellix::Cat
