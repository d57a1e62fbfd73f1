// RecordPrinter: one record as pellix-cat prints it, as text or as one JSON object.
#pragma once

#include <string>

#include "CatOutput.h"
#include "Record.h"
#include "RecordSink.h"
#include "TrackedFile.h"

namespace Pellix::Cat {

class RecordPrinter : public RecordSink {
  public:
    RecordPrinter(bool json, bool withContent, CatOutput* output)
        : m_bJson(json), m_bContent(withContent), m_pOutput(output) {}

    void Take(const TrackedFile& file, const Record& record) override { Print(file, record); }
    void Print(const TrackedFile& file, const Record& record);

  private:
    std::string Text(const Record& record) const;
    std::string Json(const TrackedFile& file, const Record& record) const;

    bool m_bJson;
    bool m_bContent;
    CatOutput* m_pOutput;
};

}  // namespace Pellix::Cat
