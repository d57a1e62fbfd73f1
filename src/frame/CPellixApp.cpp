// CPellixApp: the library instance, its start-up and shut-down, and the maintenance pass.
#include "frame/CPellixApp.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "format/FileNames.h"
#include "frame/SystemStorageName.h"
#include "maintenance/DiskSpacePolicy.h"
#include "platform/DirectoryPath.h"
#include "platform/ExitMemory.h"
#include "storage/FolderListings.h"
#include "storage/PendingStore.h"

namespace Pellix {

namespace {

// The one library instance, constructed when the library is loaded. It is destroyed only when
// the module is unloaded while the process goes on; at the end of the process it writes what
// is pending and is left to the process's end: other threads may still be running in it, or
// have been stopped holding its locks.
CPellixApp* const theApp = new CPellixApp;

class InstanceEnd {
  public:
    ~InstanceEnd() {
        switch (HowTheModuleEnds()) {
            case ModuleEnd::kUnloaded:
                delete theApp;
                break;
            case ModuleEnd::kProcessEndThreadsStopped:
                theApp->WriteAfterThreadsStopped();
                break;
            case ModuleEnd::kProcessEndThreadsRunning:
                theApp->WriteAtProcessEnd();
                break;
        }
    }
} theEnd;

// Forks are announced to the one instance.
const bool theForkHandlers =
    CallAroundFork([] { theApp->BeforeFork(); }, [] { theApp->AfterForkInParent(); },
                   [] { theApp->AfterForkInChild(); });

// A listing made for a binding serves the bindings that follow within this time. Within it the
// folder is taken as it was at the listing: a storage's own files change only by its own
// flushes (it has none before it is bound) or by PellixFini's (which makes the listings
// stale), and a store left by a process that died meanwhile is one it left about as the
// binding was made.
constexpr std::chrono::milliseconds kBindListingLife(1000);

// After a pass that could not write every line, FlushNow asks for the next one this much later,
// so a failing disk is not tried again and again without a pause.
constexpr std::chrono::milliseconds kFlushRetryPause(20);

// The most threads that flush the storages of a pass, the timer's included: one thread's flush
// (mostly the copy into the file system's cache) keeps pace with the writers of about one
// storage, not with those of eight.
constexpr size_t kMaxFlushThreads = 8;

// Flush threads beside the timer's: one per core up to kMaxFlushThreads in all.
size_t FlushWorkers() {
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    return std::min(cores, kMaxFlushThreads) - 1;
}

// Says, for as long as it lives, that the last flushes of the storages are coming.
class LastFlushesComing {
  public:
    explicit LastFlushesComing(std::atomic<bool>& coming) : m_Coming(coming) {
        m_Coming.store(true);
    }
    ~LastFlushesComing() { m_Coming.store(false); }
    LastFlushesComing(const LastFlushesComing&) = delete;
    LastFlushesComing& operator=(const LastFlushesComing&) = delete;

  private:
    std::atomic<bool>& m_Coming;
};

bool ArgumentsCanBeHonoured(const char* logDir, int timerPeriodSeconds, int keepDays) {
    if (logDir == nullptr || *logDir == '\0') return false;
    if (timerPeriodSeconds < 0 || keepDays < 0) return false;
    const uint64_t periodMs = static_cast<uint64_t>(timerPeriodSeconds) * 1000u;
    return periodMs <= std::numeric_limits<uint32_t>::max();
}

}  // namespace

CPellixApp& App() { return *theApp; }

CPellixApp::CPellixApp() : m_pEnv(Env::Default()) {
    m_pEngine = std::make_unique<CEncryptEngine>(CryptoProvider::Default());
    m_pCipher = std::make_unique<CMessageCipher>(*m_pEngine);
}

CPellixApp::~CPellixApp() { RunUnloadSteps(); }

void CPellixApp::RunUnloadSteps() {
    try {
        Fini();
        m_pCipher.reset();
        m_pEngine.reset();
    } catch (...) {
        // Unloading must not fail.
    }
}

void CPellixApp::WriteAfterThreadsStopped() {
    // A stopped thread may hold the heap's lock.
    BeginExitMemory();
    try {
        std::vector<CLogStorage*> storages;
        if (!m_Registry.TrySnapshot(&storages)) return;
        for (CLogStorage* storage : storages) (void)storage->TryFinalFlush();
    } catch (...) {
        // The process ends all the same.
    }
}

void CPellixApp::WriteAtProcessEnd() {
    try {
        {
            // Writers past the bound wait for these last flushes as for the timer's: a line
            // dropped before them is one they could have written. No flush follows them: a
            // thread that logs on its way out (a later destructor) must not wait for one.
            const LastFlushesComing coming(m_bLastFlushesComing);
            // The timer first, so no pass runs beside the last flushes; its thread and the
            // flush threads run on until the process is gone, so they can be joined.
            StopTimer();
            // One listing per folder for all the storages' last flushes, as in a pass.
            FolderListings listings(*m_pEnv.load());
            (void)FlushAll(m_Registry.Snapshot(), [&listings](CLogStorage* storage) {
                return storage->FlushWithOwnWindow(&listings);
            });
        }
        StopFlushThreads();
    } catch (...) {
        // The process ends all the same.
    }
}

int CPellixApp::Init(const char* logDir, int timerPeriodSeconds, long levelMask, bool encrypt,
                     bool serial, int keepDays, uint64_t maxFileSizeMB, bool diskWatch) {
    if (!ArgumentsCanBeHonoured(logDir, timerPeriodSeconds, keepDays)) return 0;

    {
        MutexLock lock(m_DirMutex);
        m_sLogDir = logDir;
    }
    m_nTimerPeriod.store(timerPeriodSeconds);
    m_lLevelMask.store(levelMask);
    m_bEncrypt.store(encrypt);
    m_bSerial.store(serial);
    m_nKeepDays.store(keepDays);
    m_nCurKeepDays.store(keepDays);
    m_nMaxFileSize.store(maxFileSizeMB);
    m_bDiskWatch.store(diskWatch);

    Env* const env = m_pEnv.load();
    CreateDirectoryPath(env, logDir);

    if (m_bCryptReady.load() == 0) {
        if (m_pEngine->AcquireContext() < 0) return 0;
        m_bCryptReady.store(1);
    }

    std::string executable;
    if (!env->ExecutablePath(&executable).ok()) executable.clear();
    (void)RegisterStorage(SystemStorageName(executable, env->PathSeparator()));
    BindLeftStorages(logDir);

    StartTimerOnce();
    return 1;
}

void CPellixApp::BindLeftStorages(const std::string& logDir) {
    Env* const env = m_pEnv.load();
    std::vector<DirEntry> entries;
    if (!env->ListDir(logDir, &entries).ok()) return;
    for (const DirEntry& entry : entries) {
        uint32_t process = 0;
        if (entry.isDirectory || entry.isLink ||
            !ParsePendingStoreName(entry.name, env->NamesIgnoreCase(), nullptr, &process)) {
            continue;
        }
        // Only to learn whose it is: a store another process holds is that process's.
        std::string name;
        {
            std::unique_ptr<PendingStore> store;
            const FilePath path =
                FilePath::Beneath(logDir + env->PathSeparator() + entry.name, logDir.size());
            if (!PendingStore::OpenLeft(*env, path, process, &store).ok()) continue;
            name = store->StorageName();
        }
        // Binding the storage writes the lines its stores hold.
        if (FindStorage(name) == nullptr) (void)RegisterStorage(name);
    }
}

void CPellixApp::StartTimerOnce() {
    if (m_pTimer) return;
    try {
        // Kept even when its thread fails to start, so a later Init does not try again.
        m_pModuleHold = std::make_unique<ModuleHold>();
        // Before the timer, whose passes use it.
        m_pFlushPool = std::make_unique<FlushPool>(FlushWorkers());
        m_pTimer = std::make_unique<CTimerThread>(this, *m_pEnv.load());
        m_pTimer->SetPeriod(static_cast<uint32_t>(m_nTimerPeriod.load()) * 1000u);
        if (m_pTimer->Start() == 1) {
            MutexLock lock(m_WakeMutex);
            m_pWakeTimer = m_pTimer.get();
            m_Passes.SetRunning(true);
        }
    } catch (...) {
        // Without a timer, lines reach the disk at Fini.
    }
}

void CPellixApp::BeforeFork() {
    // The slots' lock first: a wait for the calls in progress holds it, and those calls may
    // need the wake lock.
    m_Registry.LockForFork();
    m_WakeMutex.lock();
    // Taken under the wake lock by StopTimer, which a child's end runs.
    m_Passes.LockForFork();
    m_DirMutex.lock();
    // Taken by nothing while they are held: the last ones.
    m_BindMutex.lock();
    if (m_pFlushPool) m_pFlushPool->LockForFork();
    try {
        m_ParentsTimers.reserve(m_ParentsTimers.size() + 1);
        m_ParentsFlushPools.reserve(m_ParentsFlushPools.size() + 1);
        m_ParentsBindListings.reserve(m_ParentsBindListings.size() + 1);
    } catch (...) {
        // The child then leaves the parent's timer, pool or listings unreachable; none of them
        // is ever freed.
    }
}

void CPellixApp::AfterForkInParent() {
    if (m_pFlushPool) m_pFlushPool->UnlockAfterFork();
    m_BindMutex.unlock();
    m_DirMutex.unlock();
    m_Passes.UnlockAfterFork();
    m_WakeMutex.unlock();
    m_Registry.UnlockAfterForkInParent();
}

void CPellixApp::AfterForkInChild() {
    m_Registry.AbandonAfterForkInChild();
    m_pWakeTimer = nullptr;
    // A Fini or process end the parent was in makes no flush here.
    m_bLastFlushesComing.store(false);
    CTimerThread* const parents = m_pTimer.release();
    if (parents != nullptr && m_ParentsTimers.size() < m_ParentsTimers.capacity()) {
        m_ParentsTimers.push_back(parents);
    }
    // The parent's flush threads do not exist here either: the pool is left as it is.
    if (m_pFlushPool) m_pFlushPool->UnlockAfterFork();
    FlushPool* const parentsPool = m_pFlushPool.release();
    if (parentsPool != nullptr && m_ParentsFlushPools.size() < m_ParentsFlushPools.capacity()) {
        m_ParentsFlushPools.push_back(parentsPool);
    }
    // The bindings of the parent's threads may have held the listings' lock: the child lists
    // afresh and keeps the parent's, unfreed (unless memory ran short before the fork).
    if (m_pBindListings && m_ParentsBindListings.size() < m_ParentsBindListings.capacity()) {
        m_ParentsBindListings.push_back(std::move(m_pBindListings));
    }
    m_pBindListings.reset();
    m_BindMutex.unlock();
    m_pModuleHold.reset();
    m_DirMutex.unlock();
    m_Passes.UnlockAfterFork();
    m_WakeMutex.unlock();
}

void CPellixApp::StopTimer() {
    {
        MutexLock lock(m_WakeMutex);
        m_pWakeTimer = nullptr;
        m_Passes.SetRunning(false);
    }
    m_pTimer.reset();
}

void CPellixApp::StopFlushThreads() {
    m_pFlushPool.reset();
    m_pModuleHold.reset();
}

bool CPellixApp::FlushAll(const std::vector<CLogStorage*>& storages,
                          const std::function<bool(CLogStorage*)>& flush, bool lastRound) {
    std::atomic<bool> wroteAll{true};
    const auto flushOne = [&](size_t i) {
        bool wrote = false;
        try {
            wrote = flush(storages[i]);
        } catch (...) {
            // One storage's failure must not keep the others from flushing.
        }
        if (!wrote) wroteAll.store(false, std::memory_order_relaxed);
    };
    if (m_pFlushPool && lastRound) {
        m_pFlushPool->RunLast(storages.size(), flushOne);
        // Joined before the storages go: their stores' release (unmapping, giving back the
        // page cache) would hold up the threads' own ends.
        m_pFlushPool->Stop();
    } else if (m_pFlushPool) {
        m_pFlushPool->Run(storages.size(), flushOne);
    } else {
        for (size_t i = 0; i < storages.size(); ++i) flushOne(i);
    }
    return wroteAll.load();
}

void CPellixApp::Fini() {
    {
        // Writers past the bound among the calls in progress wait for Fini's flushes as for the
        // timer's, which stops first so that no pass runs beside them.
        const LastFlushesComing coming(m_bLastFlushesComing);
        StopTimer();
        // Each round of flushes shares one listing per folder, like a pass, and runs side by
        // side on the flush threads, which end as they run out of storages in the last.
        m_Registry.DestroyAll([this](const std::vector<CLogStorage*>& storages, bool last) {
            FolderListings listings(*m_pEnv.load());
            (void)FlushAll(
                storages,
                [&listings](CLogStorage* storage) {
                    return storage->FlushWithOwnWindow(&listings);
                },
                last);
        });
    }
    StopFlushThreads();
}

int32_t CPellixApp::Run() {
    Env* const env = m_pEnv.load();
    const uint64_t pass = m_Passes.Begin();
    const bool upkeep = m_Upkeep.BeginPass(pass, env->Now(), m_nTimerPeriod.load());
    // Each folder is listed once in the pass, for the disk watch and every storage in it; in a
    // pass without the upkeep not at all, and the storages' flushes leave their cleanup to a
    // later pass.
    FolderListings listings(*env, upkeep);
    bool wroteAll = true;
    try {
        if (upkeep && m_bDiskWatch.load()) {
            const bool spaceShort = DiskSpaceIsShort(env, LogDir(), &listings);
            m_nCurKeepDays.store(
                NextKeepDays(spaceShort, m_nCurKeepDays.load(), m_nKeepDays.load()));
        }
        const int keepDays = m_nCurKeepDays.load();
        // Storages live until Fini, which stops this timer first, so the pointers stay valid
        // without holding the registry lock across the disk work.
        wroteAll = FlushAll(m_Registry.Snapshot(), [keepDays, &listings](CLogStorage* storage) {
            return storage->Flush(keepDays, &listings);
        });
    } catch (...) {
        wroteAll = false;
    }
    m_Passes.End(pass, wroteAll);
    return 0;
}

int CPellixApp::FlushNow(int timeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const uint64_t pass = m_Passes.NextPass();
        m_Upkeep.FullPassAsked(pass);
        if (!WakeTimer()) return 0;
        switch (m_Passes.WaitFor(pass, deadline)) {
            case PassLedger::Outcome::kWroteAll:
                return 1;
            case PassLedger::Outcome::kWroteSome:
                break;
            case PassLedger::Outcome::kTimedOut:
            case PassLedger::Outcome::kNoTimer:
                return 0;
        }
        const auto retry = std::chrono::steady_clock::now() + kFlushRetryPause;
        if (!m_Passes.PauseUntil(std::min(retry, deadline)) ||
            std::chrono::steady_clock::now() >= deadline) {
            return 0;
        }
    }
}

int CPellixApp::RegisterStorage(const std::string& name) {
    Env* const env = m_pEnv.load();
    // Names of the same files are one storage: where the file system ignores letter case,
    // "Orders" and "orders" write one series, numbered once.
    const std::string key = StorageNameKey(name, env->NamesIgnoreCase(), env->PathSeparator());
    return m_Registry.Register(name, key, [this, &name]() {
        StorageContext context;
        context.env = m_pEnv.load();
        context.encrypt = &m_bEncrypt;
        context.cipher = m_bCryptReady.load() != 0 ? m_pCipher.get() : nullptr;
        context.serial = &m_bSerial;
        context.wakeFlush = [this] {
            m_Upkeep.EarlyPassAsked();
            WakeTimer();
        };
        context.flushComing = [this] { return FlushComing(); };
        const std::shared_ptr<FolderListings> listings = BindListings();
        context.bindListings = listings.get();
        const std::string dir = LogDir();
        return std::make_unique<CLogStorage>(context, dir.c_str(), name.c_str(),
                                             m_nCurKeepDays.load(), m_nMaxFileSize.load());
    });
}

std::shared_ptr<FolderListings> CPellixApp::BindListings() {
    const uint64_t epoch = m_Registry.Destroyed();
    const auto now = std::chrono::steady_clock::now();
    Env* const env = m_pEnv.load();
    MutexLock lock(m_BindMutex);
    if (!m_pBindListings || m_nBindListingsEpoch != epoch || &m_pBindListings->env() != env ||
        now - m_BindListingsMade >= kBindListingLife) {
        m_pBindListings = std::make_shared<FolderListings>(*env);
        m_nBindListingsEpoch = epoch;
        m_BindListingsMade = now;
    }
    return m_pBindListings;
}

CLogStorage* CPellixApp::FindStorage(const std::string& name) const {
    return m_Registry.Find(name);
}

bool CPellixApp::WakeTimer() {
    MutexLock lock(m_WakeMutex);
    if (m_pWakeTimer == nullptr) return false;
    m_pWakeTimer->Wake();
    return true;
}

bool CPellixApp::FlushComing() { return WakeTimer() || m_bLastFlushesComing.load(); }

std::string CPellixApp::LogDir() const {
    MutexLock lock(m_DirMutex);
    return m_sLogDir;
}

const CMessageCipher* CPellixApp::Cipher() const {
    return m_bCryptReady.load() != 0 ? m_pCipher.get() : nullptr;
}

bool CPellixApp::SetPassPhrase(const char* passPhrase) {
    return passPhrase != nullptr && m_pCipher->SetPassPhrase(passPhrase);
}

void CPellixApp::RestoreDefaults() {
    {
        MutexLock lock(m_DirMutex);
        m_sLogDir.clear();
    }
    m_nTimerPeriod.store(30);
    m_nKeepDays.store(0);
    m_nCurKeepDays.store(0);
    m_lLevelMask.store(0);
    m_lFlushLevels.store(0);
    m_nMaxFileSize.store(0);
    m_bEncrypt.store(false);
    m_bSerial.store(false);
    m_bDiskWatch.store(false);
    m_bCryptReady.store(0);
    m_nEnvPeriod.store(6);
}

void CPellixApp::TEST_Reset(Env* env, CryptoProvider* provider) {
    Fini();
    RestoreDefaults();
    m_pEnv.store(env != nullptr ? env : Env::Default());
    m_pCipher.reset();
    m_pEngine = std::make_unique<CEncryptEngine>(provider != nullptr ? provider
                                                                     : CryptoProvider::Default());
    m_pCipher = std::make_unique<CMessageCipher>(*m_pEngine);
}

}  // namespace Pellix
