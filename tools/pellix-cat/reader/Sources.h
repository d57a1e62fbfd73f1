// Sources: what one PATH of the command line stands for, read poll after poll.
//
// A Source is read by Poll: `final` reads it to its very end, partial last lines included
// (a one-shot read, or a day that is over); otherwise a partial last line is held.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "LineProcessor.h"
#include "TrackedFile.h"
#include "format/FileNames.h"

namespace Pellix::Cat {

class Source {
  public:
    virtual ~Source() = default;
    virtual void Poll(bool final) = 0;
};

// One line file named by its path, followed like tail -F: when the path names another file
// than before (replaced or cut), it is read from its start.
class PathSource : public Source {
  public:
    PathSource(LineProcessor* processor, std::string path);
    void Poll(bool final) override;

  private:
    LineProcessor* m_pProcessor;
    TrackedFile m_File;
    bool m_bMissingReported = false;
};

// A content file named by its path: its payload is printed once.
class ContentSource : public Source {
  public:
    ContentSource(LineProcessor* processor, std::string path)
        : m_pProcessor(processor), m_sPath(std::move(path)) {}
    void Poll(bool final) override;

  private:
    LineProcessor* m_pProcessor;
    std::string m_sPath;
    bool m_bDone = false;
};

// The line files of one storage and day in a log directory, read in the order their lines
// were written: the day's rolled-over files, oldest first (their names carry the roll-over
// time), then the current file, which holds the lines written after the last roll-over. The
// plain series comes before the encrypted one.
//
// Between polls the current file may be rolled over: renamed to a rolled-over name and
// created anew. A rolled-over name that was not there before is that file: its reading goes
// on from the position reached in the current file, then the new current file is read from
// its start. Further new rolled-over names (several roll-overs between two polls) are read
// whole, in name order. A current file found replaced with no new rolled-over name (renamed
// between the listing and the read) is left for the next poll, whose listing shows the
// rolled-over name; replaced on two polls in a row, it was cut or recreated, and is read
// again from its start.
//
// With a clock (`today`), the source moves on to the next day's files when the day changes,
// after reading the old day's files to their end.
class StorageSource : public Source {
  public:
    struct Setup {
        std::string dir;
        std::string storage;
        int date = 0;
        std::function<int()> today;         // empty: the day never changes
        std::optional<bool> onlyEncrypted;  // one series only; both when absent
        bool skipExistingRolled = false;    // rolled-over files there at the start are not read
        bool reportMissing = false;         // a day without any file of the storage is an error
    };

    StorageSource(LineProcessor* processor, Setup setup);
    void Poll(bool final) override;

  private:
    struct Series {
        explicit Series(TrackedFile file) : current(std::move(file)) {}
        std::set<std::string> known;  // rolled-over names already read (or skipped)
        TrackedFile current;
        bool skipKnown = false;
    };

    void PollDay(bool final);
    // Returns whether the series has any file of the day.
    bool PollSeries(Series* series, bool encrypted, const std::vector<DirEntry>& entries,
                    bool final);
    void StartDay(int date);
    // The day's current file of one series, not read yet.
    TrackedFile CurrentFile(bool encrypted) const;

    LineProcessor* m_pProcessor;
    Setup m_Setup;
    NamePrefix m_Prefix;  // the folder listed and the first part of the storage's names
    int m_nDate = 0;
    std::unique_ptr<Series> m_pSeries[2];  // [0] plain, [1] encrypted
    bool m_bListErrorReported = false;
    bool m_bMissingReported = false;
};

}  // namespace Pellix::Cat
