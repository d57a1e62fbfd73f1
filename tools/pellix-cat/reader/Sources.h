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

#include "CursorFile.h"
#include "LineProcessor.h"
#include "TrackedFile.h"
#include "format/FileNames.h"

namespace Pellix::Cat {

class Source {
  public:
    virtual ~Source() = default;
    virtual void Poll(bool final) = 0;

    // --cursor: appends where the reading stands (nothing for a source that keeps no place).
    virtual void SavePositions(std::vector<CursorEntry>* /*entries*/) const {}
    // Goes on from the entries of `entries` that are this source's (none: from the start).
    // Returns whether there were any.
    virtual bool Resume(const std::vector<CursorEntry>& /*entries*/) { return false; }
    // --from-end: takes every record present now as read.
    virtual void SkipToEnd() {}
};

// One line file named by its path, followed like tail -F: when the path names another file
// than before (replaced or cut), it is read from its start.
class PathSource : public Source {
  public:
    PathSource(LineProcessor* processor, std::string path);
    void Poll(bool final) override;
    void SavePositions(std::vector<CursorEntry>* entries) const override;
    bool Resume(const std::vector<CursorEntry>& entries) override;
    void SkipToEnd() override;

  private:
    LineProcessor* m_pProcessor;
    std::string m_sSource;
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
        std::string source;  // the PATH of the command line: names the source in a cursor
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
    void SavePositions(std::vector<CursorEntry>* entries) const override;
    bool Resume(const std::vector<CursorEntry>& entries) override;
    void SkipToEnd() override;

  private:
    struct Series {
        explicit Series(TrackedFile file) : current(std::move(file)) {}
        std::set<std::string> known;  // rolled-over names already read (or skipped)
        TrackedFile current;
        bool skipKnown = false;
        // Where the next record starts: in `positionFile`, empty before the day's first one.
        std::string positionFile;
        FilePosition position;
        bool beforeDayStart = false;
        uint64_t stampSeen = 0;  // the latest position stamp taken over
    };

    bool Followed(bool encrypted) const {
        return !m_Setup.onlyEncrypted || *m_Setup.onlyEncrypted == encrypted;
    }
    // Takes over the position of `file`, read just now, when it is later than the series'.
    static void NotePosition(Series* series, const TrackedFile& file);
    // The entries of the storage's folder; none when it cannot be listed.
    std::vector<DirEntry> ListFolder() const;
    // The storage's folder, and a name in it: nothing after the directory named on the
    // command line is read through a link, as the library never writes through one.
    FilePath FolderPath() const;
    FilePath InDir(const std::string& name) const;
    void ResumeSeries(Series* series, bool encrypted, const CursorEntry& entry,
                      const std::vector<DirEntry>& entries);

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
