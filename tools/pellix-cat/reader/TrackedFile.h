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
        seenFirstRecordOfDay = false;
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

    // The first file of its day can begin with records of the day before: lines queued just
    // before midnight and flushed after it. Numbering starts at 1 after midnight, so numbered
    // records of the afternoon before the first one numbered 1 are of the day before, and
    // their content files lie in that day's content folder. (A day whose very first record
    // came in those last moments is not told apart: its record 1 reads as the next day's.)
    bool firstOfDay = false;
    bool seenFirstRecordOfDay = false;
    // The day whose content folder holds the content of the record numbered `seq` at `time`
    // ("HH:MM:SS.mmm") in this file.
    std::optional<int> ContentDay(int64_t seq, const std::string& time) const;
};

}  // namespace Pellix::Cat
