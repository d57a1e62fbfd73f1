// DayFile: the day's current line file of one storage, as its flushes write it: opened (the
// log folder made again when it was removed), a fragment at its end ended first, written in
// chunks of lots, rolled over at the size limit; and what this run knows of the file's end
// from one flush to the next.
//
// Not thread-safe: the storage's flush lock serialises every call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "storage/LineBatch.h"
#include "storage/LineFileWriter.h"
#include "storage/StoragePlace.h"

namespace Pellix {

class DayFile {
  public:
    // The line files of the storage at `place`, rolled over once they reach `maxFileSizeMB`
    // mebibytes.
    DayFile(const StoragePlace& place, uint64_t maxFileSizeMB)
        : m_Place(place), m_nMaxFileSize(maxFileSizeMB) {}
    DayFile(const DayFile&) = delete;
    DayFile& operator=(const DayFile&) = delete;

    // Writes `lines` into the current file `fileName` at `path` of the series
    // (`encryptedSeries`), after `ownLines` (when given) has written the storage's own record
    // lines through the open file. A file that ends inside a line (a process ended while
    // writing it, or another process's write failed) is ended first, so no line is appended
    // onto a fragment. Rolls the file over whenever a chunk leaves it at the size limit or
    // past it; a roll-over whose rename fails is tried again after the next chunk. The lines
    // not on disk when it returns (or throws) are those `lines` was not told were written.
    // True when every line is on disk.
    bool Write(LinesToWrite* lines, const std::string& path, const std::string& fileName,
               bool encryptedSeries, const std::function<bool(LineFileWriter*)>& ownLines);

    // From now on the file is written by the end of a process that stopped a flush: what this
    // run knew of the file's end is not trusted (the stopped flush may have been changing it),
    // and a line file that flush holds is written through a copy of its handle.
    void SetAtProcessEnd() { m_bAtProcessEnd = true; }
    bool AtProcessEnd() const { return m_bAtProcessEnd; }

  private:
    Env& env() const { return m_Place.env(); }
    // Whether the file at `path` ends inside a line (not in '\n'); false when that cannot be
    // told (a missing or empty file ends no line: *insideLine false, result true).
    bool ReadLineFileEnd(const std::string& path, bool* insideLine);
    // The size limit in bytes (saturating: a limit too large for 64 bits means no limit).
    uint64_t LimitBytes() const;

    const StoragePlace& m_Place;
    const uint64_t m_nMaxFileSize;  // mebibytes
    // The line file whose end this run has checked (ReadLineFileEnd) and its length after this
    // storage's last write into it: a file of another length was written by another process
    // meanwhile.
    std::string m_sCheckedPath;
    uint64_t m_nCheckedLength = 0;
    bool m_bAtProcessEnd = false;
};

}  // namespace Pellix
