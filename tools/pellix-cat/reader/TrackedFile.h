// TrackedFile: one file being read, with what is known about it from its name and what has
// been read of it so far.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FileCursor.h"

namespace Pellix::Cat {

struct TrackedFile {
    explicit TrackedFile(std::string path) : cursor(std::move(path)) {}

    // Fills storage, date and encrypted from the file's name.
    static TrackedFile ForLineFile(std::string path);

    // Reads the file from its start again, as a file never read.
    void Restart() {
        cursor.Restart();
        lineNumber = 0;
        decryptFailureReported = false;
        lastRecordShown = true;
    }

    FileCursor cursor;
    std::optional<std::string> storage;  // from the name; absent for a name of another form
    std::optional<int> date;
    bool encrypted = false;  // the name ends in ".enc"

    uint64_t lineNumber = 0;              // physical lines read so far
    bool decryptFailureReported = false;  // "once per file"
    bool lastRecordShown = true;          // whether the record before passed --level
    bool errorReported = false;           // an open or read error was reported and not cleared
    int replacedPolls = 0;                // polls in a row that found the file replaced
};

}  // namespace Pellix::Cat
