// Verifier: the check of --verify. Takes the records of a storage's files (as a RecordSink) or
// the JSON objects pellix-cat printed for them (a central store's export), groups them by
// storage and by the day their numbers count in, and reports each day's NumberCheck.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "CatOutput.h"
#include "NumberCheck.h"
#include "RecordSink.h"

namespace Pellix::Cat {

class Verifier : public RecordSink {
  public:
    void Take(const TrackedFile& file, const Record& record) override;
    void Damaged(const TrackedFile& file) override;

    // One line of JSON input, `where` naming it for the report ("export.json:12").
    void TakeJson(const std::string& line, const std::string& where);

    // Prints every day's report; returns whether every day is complete.
    bool Report(CatOutput* output) const;

  private:
    // The check of a storage and day; `ownFile`: read from that day's own file.
    NumberCheck& Day(const std::string& storage, int day, bool ownFile);

    std::map<std::pair<std::string, int>, NumberCheck> m_Days;
    std::vector<std::string> m_NotRecords;  // JSON input lines that are not record objects
};

}  // namespace Pellix::Cat
