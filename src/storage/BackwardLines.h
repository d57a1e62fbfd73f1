// BackwardLines: the lines of a file from the last to the first, read in steps from its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Env.h"

namespace Pellix {

// Reads `length` bytes of `file` (which must outlive it) backwards. The first read takes the
// last `firstStep` bytes; a line longer than what is held takes reads as large as what is held,
// so reading a line costs a number of reads logarithmic in its length and memory of at most
// twice its length. Not safe for use by two threads at once.
class BackwardLines {
  public:
    struct Line {
        std::string text;    // without its "\n" and a "\r" before it
        uint64_t begin = 0;  // the offset of its first byte
        uint64_t end = 0;    // the offset after its line end
        bool ended = false;  // it ends in "\n" (the file's last line may not)
    };

    BackwardLines(ReadableFile* file, uint64_t length, size_t firstStep);

    // The line before the one given last, the file's last line first. False at the start of
    // the file; for a line that begins at or before a `floor` above 0 (nothing before `floor`
    // is read for it); and when a read fails or comes back short (the file shrank).
    bool Previous(Line* line, uint64_t floor = 0);

  private:
    // Reads bytes before m_nHeldStart, none before `floor`; false when that fails.
    // REQUIRES: m_nHeldStart > floor.
    bool ReadMore(uint64_t floor);

    ReadableFile* const m_pFile;
    const size_t m_nFirstStep;
    uint64_t m_nHeldStart;  // m_Held holds the bytes [m_nHeldStart, m_nEnd) of the file
    uint64_t m_nEnd;        // the lines from here to the file's end have been given
    std::string m_Held;
};

}  // namespace Pellix
