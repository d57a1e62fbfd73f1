// Helpers of the pellix-cat tests: an output that collects what the reader prints and record
// lines in the writer's exact formats.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reader/CatOutput.h"
#include "reader/CatSession.h"
#include "reader/FlatJson.h"
#include "reader/Options.h"

namespace Pellix::Cat {

class CollectingOutput : public CatOutput {
  public:
    void Out(std::string_view text) override { out.append(text); }
    void Error(std::string_view message) override { errors.emplace_back(message); }

    // The output split into lines, without their "\n"; cleared afterwards.
    std::vector<std::string> TakeLines();

    std::string out;
    std::vector<std::string> errors;
};

// The writer's numbered and plain lines, formatted with its own format strings.
std::string NumberedLine(const std::string& tag, int seq, const std::string& time,
                         const std::string& level, const std::string& message);
std::string PlainLine(const std::string& tag, const std::string& time, const std::string& level,
                      const std::string& message);

// Parses the command line (which must be accepted) for a session over `env`.
CatOptions OptionsOf(const std::vector<std::string>& args);

}  // namespace Pellix::Cat
