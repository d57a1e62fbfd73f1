// LineFileWriter: the day's line file while a flush writes it.
//
// Knows the file's length, so that a write that fails partway is cut back to where it began,
// and counts the lines of the flush's batch it has written. With a FlushProgress it publishes
// every change (opened, written, closed), so the end of a process whose flush thread was stopped
// finds the open file and how far it got. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Env.h"
#include "storage/FlushProgress.h"

namespace Pellix {

class LineFileWriter {
  public:
    // `progress` may be null: nothing is published. `atProcessEnd`: the other threads of the
    // process were stopped, and a file a stopped thread's handle holds is written through it
    // (see Open).
    LineFileWriter(Env& env, FlushProgress* progress, bool atProcessEnd = false)
        : m_Env(env), m_pProgress(progress), m_bAtProcessEnd(atProcessEnd) {}
    // Close.
    ~LineFileWriter() { Close(); }
    LineFileWriter(const LineFileWriter&) = delete;
    LineFileWriter& operator=(const LineFileWriter&) = delete;

    bool IsOpen() const { return m_Written.file != nullptr; }
    const std::string& Path() const { return m_sPath; }

    // Opens or creates the file at `path`, never emptying it. With `checkEnd`, a file that ends
    // inside a line (a process ended while writing it) gets that line ended first, so the
    // fragment is a damaged line of its own and no record is joined onto it; *endChecked
    // tells whether its end could be read. At the end of a process, a file that a stopped
    // thread's handle holds is written through a copy of that handle (nothing was written
    // through one that was never published).
    // Fails with the open's status, or the length query's.
    Status Open(const FilePath& path, bool checkEnd, bool* endChecked);
    // Continues in the file that a flush now stopped had open (`stopped`, at `path`): cuts off
    // what a write in progress left after the length of its last write that succeeded (and
    // ends a fragment the stopped flush had not ended yet) and writes on from there. The file
    // stays the stopped flush's; the batch's lines counted start at the lines it had written.
    bool Resume(const FlushProgress::Written& stopped, const std::string& path);
    // Writes all of `bytes`; on failure cuts the file back to its length before the write.
    // With `passed`, the lines of each flight queue on disk once the write succeeded
    // (FlushProgress::kMaxQueues of them), published with it.
    bool Append(std::string_view bytes, const size_t* passed = nullptr);
    // A failed write could not be cut back: the file may end inside a line.
    bool FragmentLeft() const { return m_bFragmentLeft; }
    bool QueryLength(uint64_t* length);
    void Close();

  private:
    void Publish();

    Env& m_Env;
    FlushProgress* const m_pProgress;
    const bool m_bAtProcessEnd;
    std::string m_sPath;
    std::unique_ptr<WritableFile> m_pOwned;  // the file this writer opened
    FlushProgress::Written m_Written;        // what the file holds, as far as this writer knows
    bool m_bFragmentLeft = false;
};

}  // namespace Pellix
