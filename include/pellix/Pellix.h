// The exported interface of Pellix: the logger handle CPellix, library start-up and shut-down,
// and the library-wide settings.
//
// A host calls PellixInit once, binds CPellix handles to named storages with storage(), writes
// records through them, and calls PellixFini before it ends. Every function here may be called
// from any thread; a single CPellix handle must not be used by two threads at once.
#pragma once

#include <cstdint>
#include <string>

#include <pellix/CString.h>
#include <pellix/Export.h>
#include <pellix/PrintfArguments.h>
#include <pellix/Version.h>

class PELLIX_API CPellix {
  public:
    // Record levels: single bits, so that PellixInit's mask can select any combination.
    // 32 bits wide, so that every 32-bit value (also one outside the list, printed "undef") is
    // a valid level.
    enum Lvl : int32_t {
        LvlEmergency = 1,
        LvlAlert = 2,
        LvlCritical = 4,
        LvlError = 8,
        LvlWarning = 16,
        LvlNotice = 32,
        LvlInfo = 64,
        LvlUIAction = 128,
        LvlDebug = 256,
    };

    CPellix();
    CPellix(const CPellix& other);
    CPellix& operator=(const CPellix& other);
    ~CPellix();

    // Sets the level of the next Write or Content; the tag too when it is not null.
    CPellix& operator()(Lvl lvl);
    CPellix& operator()(Lvl lvl, const char* tag);

    // Binds the handle: a non-null name or tag replaces the handle's own, then the handle's
    // storage name is registered (created on first use, its numbering read back from the day's
    // file). The five-argument form ignores its first and last two arguments.
    void storage(const char* name, const char* tag);
    void storage(const char* reserved, const char* name, const char* tag, bool, bool);

    // Writes one record at the handle's level when the level mask accepts it, then resets the
    // level to 0. The format form cuts its message at 2048 characters; the string forms do not.
    void Write(const char* format, ...) PELLIX_PRINTF(2, 3);
    void Write(const Pellix::CString& message);
    void Write(const std::string& message);

    // Writes one record at the given level, whatever the level mask; the handle's level is
    // neither used nor reset.
    void Write2(Lvl lvl, const char* format, ...) PELLIX_PRINTF(3, 4);
    void Write2(Lvl lvl, const Pellix::CString& message);
    void Write2(Lvl lvl, const std::string& message);

    // Writes one record line and a content file holding `content`, named after the record's
    // sequence number, in the storage's content folder of the day.
    void Content(const char* content, const char* format, ...) PELLIX_PRINTF(3, 4);
    void Content(const Pellix::CString& content, const Pellix::CString& message);

    // Accept a text and record nothing.
    void AddEnvironmentalInfo(const char* format, ...) PELLIX_PRINTF(2, 3);
    void AddEnvironmentalInfo(const Pellix::CString& info);
    void AddEnvironmentalInfo(const std::string& info);

    // The format forms above with a CString or std::string among their arguments: each such
    // argument is passed as its text, for "%s". Inline, so the exported interface stays as it
    // is; an argument that no printf conversion takes does not compile (PrintfArguments.h).
    template <typename... Args, Pellix::Detail::IfAnyObjectArgument<Args...> = 0>
    PELLIX_PRINTF_FORMAT(2)
    void Write(const char* format, const Args&... args) {
        Write(format, Pellix::Detail::PrintfArgument(args)...);
    }
    template <typename... Args, Pellix::Detail::IfAnyObjectArgument<Args...> = 0>
    PELLIX_PRINTF_FORMAT(3)
    void Write2(Lvl lvl, const char* format, const Args&... args) {
        Write2(lvl, format, Pellix::Detail::PrintfArgument(args)...);
    }
    template <typename... Args, Pellix::Detail::IfAnyObjectArgument<Args...> = 0>
    PELLIX_PRINTF_FORMAT(3)
    void Content(const char* content, const char* format, const Args&... args) {
        Content(content, format, Pellix::Detail::PrintfArgument(args)...);
    }
    template <typename... Args, Pellix::Detail::IfAnyObjectArgument<Args...> = 0>
    PELLIX_PRINTF_FORMAT(2)
    void AddEnvironmentalInfo(const char* format, const Args&... args) {
        AddEnvironmentalInfo(format, Pellix::Detail::PrintfArgument(args)...);
    }

    bool IsEncrypt();
    bool IsSerial();

    // The name printed for a level; "undef" for any value that is not a single known level.
    static Pellix::CString GetLvlName(Lvl lvl);
    Pellix::CString GetLvlName();

    // True when the library's level mask is 0 or shares a bit with `lvl`.
    bool CheckLevel(long lvl);

    // Convert one text under the library's pass phrase. Return 1 on success, 0 on failure
    // (empty input, or no successful PellixInit yet), leaving the output unchanged on failure.
    static int EncryptMessage(const Pellix::CString& plain, Pellix::CString& cipher);
    static int DecryptMessage(const Pellix::CString& cipher, Pellix::CString& plain);

  protected:
    // The storage's counter after its day check, first advanced when `increment` is true;
    // 0 when the handle's storage is not registered.
    int GetSeqNo(bool increment);

    // Writes one content record for `index` on the handle's storage.
    void AddContent(const char* content, int index);

    static const Pellix::CString m_sLvlEmergency;
    static const Pellix::CString m_sLvlAlert;
    static const Pellix::CString m_sLvlCritical;
    static const Pellix::CString m_sLvlError;
    static const Pellix::CString m_sLvlWarning;
    static const Pellix::CString m_sLvlNotice;
    static const Pellix::CString m_sLvlInfo;
    static const Pellix::CString m_sLvlUIAction;
    static const Pellix::CString m_sLvlDebug;
    static const Pellix::CString m_sUndef;

  private:
    Pellix::CString m_sStorage;
    Pellix::CString m_sTag;
    Lvl m_eLvl;
    int32_t m_nReserved;
};

// Configures the library and starts its timer. Returns 1 on success; 0 when the arguments
// cannot be honoured (null or empty logDir, negative period or keepDays, a period whose
// milliseconds do not fit 32 bits: nothing changes then) or the cryptographic provider is not
// available. Missing parent folders of logDir are created.
PELLIX_API int PellixInit(const char* logDir, int timerPeriodSeconds, long levelMask, bool encrypt,
                          bool serial, int keepDays, uint64_t maxFileSizeMB, bool diskWatch);

// Stops the timer, writes every pending line and releases every storage. A record another
// thread writes meanwhile is written or dropped whole; one already under way when PellixFini
// begins is written like any other (a writer past the bound of its storage waits for these
// flushes as for the timer's).
PELLIX_API void PellixFini();

// Asks the timer thread for a maintenance pass now and waits until every line queued before
// the call is in its file, or until timeoutMs milliseconds have passed (a negative timeout
// waits not at all). Returns 1 when they are; 0 when the time ran out first (a line the disk
// refused stays queued, and the pass is tried again until then) and when no timer runs
// (before PellixInit, after PellixFini). Lines the bound dropped under a lasting fault are not
// waited for; the file reports them. The calling thread never writes to the disk.
PELLIX_API int PellixFlush(int timeoutMs);

namespace Pellix {

// Stores the period of environmental information; nothing else reads it.
PELLIX_API void SetEnvironmentalLogPeriod(int period);

// Sets the pass phrase of encrypted lines: 36 characters in GUID form (8-4-4-4-12 hexadecimal
// digits). Returns 1 and stores it when it has that form, otherwise 0 and keeps the previous
// value. The pass phrase is never written to a file, logged or returned.
PELLIX_API int SetPassPhrase(const char* passPhrase);

// Levels (a mask of CPellix::Lvl bits) whose records wake the timer thread for a pass at once,
// so they are in their file within milliseconds instead of at the end of the period. None by
// default; a record at another level costs nothing more.
PELLIX_API void SetFlushLevels(long mask);

// The settings of PellixInit by name. A default-constructed Settings with a directory is a
// working configuration.
struct Settings {
    std::string directory;        // the log folder; created with its missing parents
    int periodSeconds = 30;       // between two maintenance passes (flushes)
    long levelMask = 0;           // CPellix::Lvl bits to accept; 0 accepts every level
    bool encrypt = false;         // every line and content record encrypted
    bool serial = false;          // plain lines carry their daily sequence number
    int keepDays = 7;             // days of files kept before the current day
    uint64_t maxFileSizeMB = 64;  // size at which the day's file rolls over (0: every flush)
    bool diskWatch = false;       // shrink the days kept while free disk space is short
};

// PellixInit with `settings`: true on success, false for settings it cannot honour (an empty
// directory, a negative period or number of days) or without a cryptographic provider.
inline bool Init(const Settings& settings) {
    return PellixInit(settings.directory.c_str(), settings.periodSeconds, settings.levelMask,
                      settings.encrypt, settings.serial, settings.keepDays, settings.maxFileSizeMB,
                      settings.diskWatch) == 1;
}

}  // namespace Pellix
