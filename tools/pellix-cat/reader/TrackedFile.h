// TrackedFile: one file being read, with what is known about it from its name and what has
// been read of it so far.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FileCursor.h"
#include "Record.h"

namespace Pellix::Cat {

// Where the reading of a file stands between two records: the next record starts at `offset`,
// after the bytes `anchor` (at most FileCursor::kAnchor of them). `stamp` orders positions
// taken in one session: the greater, the later.
struct FilePosition {
    uint64_t offset = 0;
    std::string anchor;
    uint64_t stamp = 0;  // 0: no record of the file completed yet
};

struct TrackedFile {
    explicit TrackedFile(FilePath path) : cursor(std::move(path)) {}

    // Fills storage, date and encrypted from the file's name.
    static TrackedFile ForLineFile(FilePath path);

    // Reads the file from its start again, as a file never read.
    void Restart() {
        cursor.Restart();
        consumed = 0;
        tail.clear();
        lastEnding.clear();
        pending.reset();
        position = FilePosition();
        lineNumber = 0;
        decryptFailureReported = false;
        lastRecordShown = true;
        seenFirstRecordOfDay = false;
    }

    FileCursor cursor;
    std::optional<std::string> storage;  // from the name; absent for a name of another form
    std::optional<int> date;
    bool encrypted = false;  // the name ends in ".enc"

    uint64_t lineNumber = 0;  // physical lines read so far
    uint64_t consumed = 0;    // offset after the last line handed on
    std::string tail;         // the last bytes before `consumed` (at most FileCursor::kAnchor)
    std::string lastEnding;   // the line end of the last line handed on: "\r\n", "\n" or none
    // The record whose lines are being read: it is complete when the next record begins, the
    // file ends, or a read finds nothing new.
    std::optional<Record> pending;
    FilePosition position;                // after the last record completed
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
    // The day a record of this file was written on, whose numbers it counts in: the file's,
    // but for the numbered records of the day before at the start of the day's first file.
    std::optional<int> RecordDay(const RecordLine& line) const {
        return line.seq ? ContentDay(*line.seq, line.time) : date;
    }
};

}  // namespace Pellix::Cat
