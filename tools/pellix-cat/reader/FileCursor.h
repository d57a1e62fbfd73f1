// FileCursor: reads a growing file line by line, from where the last read stopped.
//
// Every read opens the file, reads from the last offset and closes it again, so the file is
// never held open between reads (a reader that held it could delay a roll-over on Windows). A
// partial last line is held until its line end arrives. The last bytes before the offset are
// kept as an anchor: when they are no longer found there, the path names another file than
// before (renamed and created anew, or cut), and the read reports kReplaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Env.h"

namespace Pellix::Cat {

class FileCursor {
  public:
    enum class Result {
        kOk,        // read what there was; *more tells whether the file holds more
        kNotFound,  // the file does not exist
        kReplaced,  // the bytes before the offset changed: another file has this path now
        kError,     // the file could not be opened or read; *error says why
    };

    explicit FileCursor(FilePath path) : m_Path(std::move(path)) {}

    const std::string& path() const { return m_Path.str(); }
    // The path with the part of it that is never read through a link.
    const FilePath& filePath() const { return m_Path; }
    const std::string& anchor() const { return m_sAnchor; }
    // Keeps the position and the held partial line, reading on under another path: the file
    // was renamed to it.
    void Rename(FilePath path) { m_Path = std::move(path); }
    uint64_t offset() const { return m_nOffset; }
    bool HasPartial() const { return !m_sPartial.empty(); }

    // Reads up to one chunk of new bytes and appends each complete line to *lines, without
    // its "\n" and without the "\r" before it, and, when `ends` is not null, the offset just
    // after each line's "\n" to *ends.
    Result ReadSome(Env* env, std::vector<std::string>* lines, bool* more, Status* error,
                    std::vector<uint64_t>* ends = nullptr);
    // The held partial line, taken out: for a file that will not grow any more.
    std::string TakePartial();
    // Reads from the start again, forgetting the partial line.
    void Restart();
    // Reads on from `offset`, where a line begins, as if everything before it had been read;
    // `anchor` is the bytes just before it (at most kAnchor), by which the next read tells
    // whether the path still names the same file.
    void Resume(uint64_t offset, std::string anchor);
    // Reads on after the last line end the file holds now (nothing to read when it does not
    // exist): what is there is taken as read.
    Result SkipToEnd(Env* env, Status* error);

    static constexpr size_t kAnchor = 64;

  private:
    static constexpr size_t kChunk = 1 << 20;

    FilePath m_Path;
    uint64_t m_nOffset = 0;  // bytes consumed, the held partial line included
    std::string m_sAnchor;   // the last min(kAnchor, m_nOffset) bytes before m_nOffset
    std::string m_sPartial;  // bytes after the last "\n" read
};

}  // namespace Pellix::Cat
