// Verify: pellix-cat --verify, over a storage's files or over JSON input.
#pragma once

#include <istream>

#include "CatSession.h"

namespace Pellix::Cat {

// Reads the PATHs (with --json-input: files of JSON objects, "-" for `standardInput`),
// prints each day's report and returns the exit status: 0 when every day's numbers are
// complete and unique, 1 otherwise or when a PATH could not be read.
int RunVerify(const CatOptions& options, const SessionContext& context,
              std::istream* standardInput);

}  // namespace Pellix::Cat
