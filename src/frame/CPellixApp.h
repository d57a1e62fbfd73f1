// CPellixApp: the one library instance, holding the configuration, the encryption engine, the
// registry of storages and the maintenance timer.
//
// The instance is a process-wide object constructed when the library is loaded (App() returns
// it); PellixInit and PellixFini are its Init and Fini. Configuration values are written by
// Init and read by every thread without a lock, hence atomic; the log directory, a string, is
// read under its own mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pellix/CString.h>

#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"
#include "frame/StorageRegistry.h"
#include "maintenance/CTimerThread.h"
#include "maintenance/FlushPool.h"
#include "maintenance/ITimerThreadRunnable.h"
#include "maintenance/PassLedger.h"
#include "maintenance/UpkeepSchedule.h"
#include "platform/CryptoProvider.h"
#include "platform/Env.h"
#include "platform/Mutex.h"
#include "platform/Process.h"
#include "storage/CLogStorage.h"
#include "storage/FolderListings.h"

namespace Pellix {

class CPellixApp : public ITimerThreadRunnable {
  public:
    CPellixApp();
    // Runs the unload steps (RunUnloadSteps).
    ~CPellixApp() override;
    CPellixApp(const CPellixApp&) = delete;
    CPellixApp& operator=(const CPellixApp&) = delete;

    // PellixInit: 0 without any change for arguments that cannot be honoured (null or empty
    // directory, negative period or keep days, a period whose milliseconds exceed 32 bits);
    // otherwise stores the configuration, creates the directory and its missing parents,
    // acquires the provider context once (0 when that fails), registers the system storage and
    // every storage whose lines processes that ended left in pending stores (which writes
    // them), starts the timer unless one exists, and returns 1.
    int Init(const char* logDir, int timerPeriodSeconds, long levelMask, bool encrypt, bool serial,
             int keepDays, uint64_t maxFileSizeMB, bool diskWatch);
    // PellixFini: stops and destroys the timer, then flushes every storage while the calls in
    // progress end (writers past the bound wait for these flushes) and once more after them,
    // each folder listed once a round for all of them, and destroys them. Configuration and
    // engine stay.
    void Fini();
    // The end of a process whose other threads were stopped wherever they were: writes the
    // lines of every storage that no lock of a stopped thread keeps out of reach (those of a
    // flush stopped midway too), joins no thread and frees nothing.
    void WriteAfterThreadsStopped();
    // The end of a process whose other threads run on and may still call the library: stops
    // the timer, writes every storage's pending lines (writers past the bound wait for these
    // flushes, and drop past it after them), and frees nothing another thread may still touch
    // (the instance is left to the end of the process).
    void WriteAtProcessEnd();

    // Around a fork of the process (registered for the library instance): the locks a child
    // needs are held across the fork, so the child finds them free. The child starts as after
    // PellixFini, with the configuration kept: no storages (the parent's, and their pending
    // lines, are left untouched and never written or freed here), no timer, and none of the
    // parent's line files open. It logs after its own PellixInit and bindings.
    void BeforeFork() PELLIX_NO_THREAD_SAFETY_ANALYSIS;
    void AfterForkInParent() PELLIX_NO_THREAD_SAFETY_ANALYSIS;
    void AfterForkInChild() PELLIX_NO_THREAD_SAFETY_ANALYSIS;

    // The maintenance pass: adjusts the retention window when disk watch is on, then flushes
    // every storage with it. Always 0.
    int32_t Run() override;

    // PellixFlush: wakes the timer for a pass and waits until a pass that began after the call
    // wrote every line it took, retrying shortly after a pass that could not, until
    // `timeoutMs` (negative: 0) has passed. 1 when such a pass came; 0 otherwise and when no
    // timer runs. Never writes on the calling thread.
    int FlushNow(int timeoutMs);
    // Starts the next maintenance pass now; false when no timer runs.
    bool WakeTimer();

    // The registry (internal interface of the record paths). A storage found inside a Scope of
    // Calls() stays valid until the Scope ends, whatever Fini does meanwhile; outside one, only
    // while Fini does not run.
    int RegisterStorage(const std::string& name);
    CLogStorage* FindStorage(const std::string& name) const;
    const InFlightCalls& Calls() const { return m_Registry.Calls(); }

    // Configuration.
    Env* env() const { return m_pEnv.load(); }
    std::string LogDir() const;
    long LevelMask() const { return m_lLevelMask.load(); }
    // The levels whose records wake the timer at once (Pellix::SetFlushLevels).
    long FlushLevels() const { return m_lFlushLevels.load(std::memory_order_relaxed); }
    void SetFlushLevels(long mask) { m_lFlushLevels.store(mask, std::memory_order_relaxed); }
    bool IsEncrypt() const { return m_bEncrypt.load(); }
    bool IsSerial() const { return m_bSerial.load(); }
    bool IsDiskWatch() const { return m_bDiskWatch.load(); }
    int TimerPeriod() const { return m_nTimerPeriod.load(); }
    int KeepDays() const { return m_nKeepDays.load(); }
    int CurKeepDays() const { return m_nCurKeepDays.load(); }
    uint64_t MaxFileSize() const { return m_nMaxFileSize.load(); }
    int EnvPeriod() const { return m_nEnvPeriod.load(); }
    void SetEnvPeriod(int period) { m_nEnvPeriod.store(period); }
    bool IsCryptReady() const { return m_bCryptReady.load() != 0; }

    // The message cipher, only once the provider context is held; null before.
    const CMessageCipher* Cipher() const;
    // The pass phrase setting; false (value kept) unless it has GUID form.
    bool SetPassPhrase(const char* passPhrase);

    // Test hooks. TEST_Reset runs Fini, restores every default of a freshly loaded library and
    // puts `env` (Env::Default() when null) and `provider` (the platform's when null) in place
    // of the operating system and the cryptographic provider.
    void TEST_Reset(Env* env, CryptoProvider* provider);
    CTimerThread* TEST_Timer() const { return m_pTimer.get(); }
    // The flush threads beside the timer's running now (none while no timer runs).
    size_t TEST_FlushWorkers() const { return m_pFlushPool ? m_pFlushPool->Workers() : 0; }
    size_t TEST_StorageCount() const { return m_Registry.Size(); }
    // Maintenance passes begun since the library was loaded.
    uint64_t TEST_PassesBegun() const { return m_Passes.NextPass() - 1; }

  private:
    // The PellixFini steps, then the engine's release: what unloading the library does.
    void RunUnloadSteps();
    // Asked by a writer past the bound: starts the next pass and says whether a flush will
    // come, the timer's or the last ones of Fini or WriteAtProcessEnd; the writer waits for it.
    bool FlushComing();
    // Stops and destroys the timer; no pass runs afterwards.
    void StopTimer();
    // Stops the flush threads, once the timer is stopped, and lets the library be unloaded.
    void StopFlushThreads();
    // Calls flush(storage) for every storage in `storages`, side by side on the flush threads
    // when there are any, each storage on one thread; true when every call returned true.
    // With `lastRound`, the flush threads end as each runs out of storages, and are joined
    // before it returns.
    bool FlushAll(const std::vector<CLogStorage*>& storages,
                  const std::function<bool(CLogStorage*)>& flush, bool lastRound = false);
    void RestoreDefaults();
    void StartTimerOnce();
    // The listings the storage made now reads its folders from: those of a binding a moment
    // ago, when no DestroyAll has run since, else new ones. REQUIRES: called by the factory of
    // a registration (under the registry's shared lock, so no DestroyAll runs meanwhile).
    std::shared_ptr<FolderListings> BindListings();
    // Binds every storage that left pending stores in `logDir` which no process holds, so
    // their lines are written.
    void BindLeftStorages(const std::string& logDir);

    // Read by every record: a cache line of their own, written only by Init and the test hooks
    // (m_nCurKeepDays also once per maintenance pass while disk watch is on).
    alignas(64) std::atomic<long> m_lLevelMask{0};
    std::atomic<long> m_lFlushLevels{0};
    std::atomic<bool> m_bEncrypt{false};
    std::atomic<bool> m_bSerial{false};
    std::atomic<int> m_bCryptReady{0};
    std::atomic<Env*> m_pEnv;
    std::atomic<int> m_nTimerPeriod{30};
    std::atomic<int> m_nKeepDays{0};
    std::atomic<int> m_nCurKeepDays{0};
    std::atomic<uint64_t> m_nMaxFileSize{0};
    std::atomic<bool> m_bDiskWatch{false};
    std::atomic<int> m_nEnvPeriod{6};

    // Aligned to cache lines of its own (see StorageRegistry).
    StorageRegistry m_Registry;

    alignas(64) mutable Mutex m_DirMutex;
    std::string m_sLogDir PELLIX_GUARDED_BY(m_DirMutex);
    // The folder listings shared by the storages bound within a moment of each other (see
    // BindListings), and the DestroyAll count and time they were made at.
    Mutex m_BindMutex;
    std::shared_ptr<FolderListings> m_pBindListings PELLIX_GUARDED_BY(m_BindMutex);
    uint64_t m_nBindListingsEpoch PELLIX_GUARDED_BY(m_BindMutex) = 0;
    std::chrono::steady_clock::time_point m_BindListingsMade PELLIX_GUARDED_BY(m_BindMutex);
    // Touched by Init and Fini only, which the host calls from one thread.
    std::unique_ptr<CTimerThread> m_pTimer;
    // The threads beside the timer's that flush the storages of a pass; made with the timer,
    // destroyed after it, so that a pass finds it whenever it runs.
    std::unique_ptr<FlushPool> m_pFlushPool;
    // The timer a storage wakes when its pending lines pass the early-flush threshold; set
    // once the timer runs, cleared before it is destroyed.
    Mutex m_WakeMutex;
    CTimerThread* m_pWakeTimer PELLIX_GUARDED_BY(m_WakeMutex) = nullptr;
    // The passes of the timer, for FlushNow to wait on; running while m_pWakeTimer is set.
    PassLedger m_Passes;
    // Set while Fini or WriteAtProcessEnd stops the timer and makes the storages' last flushes.
    std::atomic<bool> m_bLastFlushesComing{false};
    // Which passes run the disk watch and the cleanup: not every early one.
    UpkeepSchedule m_Upkeep;
    // Keeps the library loaded while the timer's thread exists, so that unloading never has to
    // wait for that thread (on Windows it could not end inside the loader lock).
    std::unique_ptr<ModuleHold> m_pModuleHold;
    // The parent's timers in a child of a fork: their threads do not exist here, so they are
    // never stopped or destroyed.
    std::vector<CTimerThread*> m_ParentsTimers;
    std::vector<FlushPool*> m_ParentsFlushPools;
    std::vector<std::shared_ptr<FolderListings>> m_ParentsBindListings;
    std::unique_ptr<CEncryptEngine> m_pEngine;
    std::unique_ptr<CMessageCipher> m_pCipher;
};

// The library instance.
CPellixApp& App();

}  // namespace Pellix
