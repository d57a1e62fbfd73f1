// LineFileWriter: the day's line file while a flush writes it.
//
// Knows the file's length, so that a write that fails partway is cut back to where it began.
// With a pending store to record in, every write is recorded there before it is made (the
// file's identity and name, its length before the write, the write's length), so that a later
// run can settle a write the process died in; the record is cleared by Settled once the
// write's lines are marked done, or at once when the write failed. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Env.h"
#include "storage/PendingStore.h"

namespace Pellix {

class LineFileWriter {
  public:
    // The file `fileName` at `path`; `record` may be null. `lineEnds`: the lines written are
    // each given "\r\n" (the encrypted series).
    LineFileWriter(Env& env, FilePath path, std::string fileName, PendingStore* record,
                   bool lineEnds)
        : m_Env(env),
          m_Path(std::move(path)),
          m_sFileName(std::move(fileName)),
          m_pRecord(record),
          m_bLineEnds(lineEnds) {}
    ~LineFileWriter() { Close(); }
    LineFileWriter(const LineFileWriter&) = delete;
    LineFileWriter& operator=(const LineFileWriter&) = delete;

    bool IsOpen() const { return m_pFile != nullptr; }
    const FilePath& Path() const { return m_Path; }
    // The file's length as far as this writer knows it.
    uint64_t Length() const { return m_nLength; }

    // Opens or creates the file, never emptying it.
    Status Open();
    // At the end of a process whose threads were stopped: a file a handle of this process holds
    // (a stopped flush's) is written through a copy of that handle.
    void AdoptHolder() { m_bAdoptHolder = true; }
    // Writes all of `bytes`, the lines of a lot (AppendLines) or a line of the storage's own
    // (AppendOther, which settles its record itself); on failure cuts the file back to its
    // length before the write.
    bool AppendLines(std::string_view bytes) {
        return Append(bytes, InterruptedWrite::Kind::kLines);
    }
    bool AppendOther(std::string_view bytes);
    // The lines of the last write are marked done: its record goes.
    void Settled();
    // A failed write could not be cut back: the file may end inside a line.
    bool FragmentLeft() const { return m_bFragmentLeft; }
    bool QueryLength(uint64_t* length);
    void Close();

  private:
    bool Append(std::string_view bytes, InterruptedWrite::Kind kind);

    Env& m_Env;
    const FilePath m_Path;
    const std::string m_sFileName;
    PendingStore* const m_pRecord;
    const bool m_bLineEnds;
    std::unique_ptr<WritableFile> m_pFile;
    FileIdentity m_Identity;
    uint64_t m_nLength = 0;
    bool m_bFragmentLeft = false;
    bool m_bAdoptHolder = false;
};

}  // namespace Pellix
