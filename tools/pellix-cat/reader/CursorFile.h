// CursorFile: where a --follow run stands in each of its sources, kept in a file across runs.
//
// One entry per source and series (plain or encrypted): the file and the offset at which the
// next record starts, and the bytes just before it, by which that file is found again after
// roll-overs (its name may have changed). The file is text:
//
//   pellix-cat cursor 1
//   <source> TAB <storage> TAB plain|encrypted TAB <date> TAB <file> TAB <offset> TAB
//       <anchor, hexadecimal> TAB <1 when before the day's first record, else 0>
//
// with '%', TAB, CR and LF in the names written as %XX. An empty <file> stands for the start
// of the day <date>. It is replaced whole on every save (written under a temporary name, then
// renamed over it), so a run stopped at any moment leaves the old cursor or the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Env.h"

namespace Pellix::Cat {

struct CursorEntry {
    std::string source;   // the PATH as given on the command line
    std::string storage;  // the storage read from it; empty for a single file
    bool encrypted = false;
    int date = 0;                 // the day being read, YYYYMMDD; 0 for a single file
    std::string file;             // the file's path; empty: the start of the day
    uint64_t offset = 0;          // where the next record starts in it
    std::string anchor;           // the bytes before `offset` (at most FileCursor::kAnchor)
    bool beforeDayStart = false;  // the file's records so far are of the day before
};

std::string FormatCursor(const std::vector<CursorEntry>& entries);
// False, with *error, when `text` is not a cursor file's content.
bool ParseCursor(const std::string& text, std::vector<CursorEntry>* entries, std::string* error);

// Reads the cursor file; a missing file gives no entries.
Status ReadCursorFile(Env* env, const std::string& path, std::vector<CursorEntry>* entries,
                      std::string* error);
// Writes `text` to `path` through `path`.tmp, synced, renamed over it.
Status WriteCursorFile(Env* env, const std::string& path, const std::string& text);

}  // namespace Pellix::Cat
