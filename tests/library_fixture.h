// LibraryTest: a fixture that runs the library instance over a stack of test doubles (a manual
// clock at 2026-03-14 10:20:30.400 local time, UTC offset 0, which also times the timer's
// waits; creation times; the free-space answer; faults on top) in a fresh folder, and resets the
// instance to its freshly loaded state before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <pellix/Pellix.h>

#include "frame/CPellixApp.h"
#include "platform/CryptoProvider.h"
#include "platform/testing/CreationTimesEnv.h"
#include "platform/testing/FaultEnv.h"
#include "platform/testing/FreeSpaceEnv.h"
#include "platform/testing/ManualClockEnv.h"
#include "storage/CLogStorage.h"
#include "support/TempDir.h"

namespace Pellix {

// The platform's provider with failures switched on by the test: acquiring the context, or
// creating hashes (so every encryption after a successful acquisition fails).
class ScriptedCryptoProvider : public CryptoProvider {
  public:
    std::atomic<bool> failAcquire{false};
    std::atomic<bool> failHash{false};

    bool AcquireContext(Handle* prov) override {
        if (failAcquire.load()) return false;
        return real()->AcquireContext(prov);
    }
    bool ReleaseContext(Handle prov) override { return real()->ReleaseContext(prov); }
    bool CreateMd5Hash(Handle prov, Handle* hash) override {
        if (failHash.load()) return false;
        return real()->CreateMd5Hash(prov, hash);
    }
    bool HashData(Handle hash, const uint8_t* data, uint32_t n) override {
        return real()->HashData(hash, data, n);
    }
    bool DestroyHash(Handle hash) override { return real()->DestroyHash(hash); }
    bool DeriveRc4Key(Handle prov, Handle hash, Handle* key) override {
        return real()->DeriveRc4Key(prov, hash, key);
    }
    bool Encrypt(Handle key, uint8_t* data, uint32_t* dataLength, uint32_t bufferLength) override {
        return real()->Encrypt(key, data, dataLength, bufferLength);
    }
    bool Decrypt(Handle key, uint8_t* data, uint32_t* dataLength) override {
        return real()->Decrypt(key, data, dataLength);
    }
    bool DestroyKey(Handle key) override { return real()->DestroyKey(key); }
    uint32_t LastError() override { return 0x80090020u; }  // NTE_FAIL

  private:
    static CryptoProvider* real() { return CryptoProvider::Default(); }
};

class LibraryTest : public ::testing::Test {
  protected:
    static constexpr const char* kToday = "20260314";

    void SetUp() override {
        m_Clock.SetLocalNow(2026, 3, 14, 10, 20, 30, 400);
        App().TEST_Reset(&m_Env, &m_Provider);
    }
    void TearDown() override { App().TEST_Reset(nullptr, nullptr); }

    // PellixInit into the test's folder with a period of an hour on the manual clock, so no pass
    // runs on its own unless a test lets that much time pass.
    int Init(long mask = 0, bool encrypt = false, bool serial = false, int keepDays = 7,
             bool diskWatch = false) {
        return PellixInit(m_Dir.path().c_str(), 3600, mask, encrypt, serial, keepDays, 100,
                          diskWatch);
    }

    // Binds storage `name` (tag "t") with a bound so small that a few dozen records fill it,
    // so that writers pass it again and again; null when it could not be bound.
    static CLogStorage* BindWithSmallBound(const std::string& name) {
        CPellix bind;
        bind.storage(name.c_str(), "t");
        CLogStorage* const storage = App().FindStorage(name);
        if (storage != nullptr) {
            storage->TEST_SetMaxPendingBytes(4096);
            storage->TEST_SetWakeFlushBytes(1024);
        }
        return storage;
    }

    char Sep() const { return m_Env.PathSeparator(); }
    // The current line file of storage `name` on `date` in the test's folder.
    std::string DayFile(const std::string& name, const char* date = kToday,
                        bool encrypted = false) const {
        return m_Dir.Join(name + date + (encrypted ? ".log.enc" : ".log"));
    }
    // The file names directly in the test's folder, but the pending stores'.
    std::vector<std::string> Names() const { return NamesButStores(m_Dir.path()); }

    // The lines of a file, each without its carriage return and line feed.
    static std::vector<std::string> LinesOf(const std::string& path) {
        const std::string bytes = ReadFile(path);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
            lines.push_back(bytes.substr(start, end - start));
        }
        if (start < bytes.size()) lines.push_back(bytes.substr(start));
        return lines;
    }

    ManualClockEnv m_Clock;
    CreationTimesEnv m_Times{&m_Clock};
    FreeSpaceEnv m_Space{&m_Times};
    FaultEnv m_Env{&m_Space};  // the library's Env
    ScriptedCryptoProvider m_Provider;
    TempDir m_Dir;
};

// Opens the protected members of CPellix to the tests.
class TestHandle : public CPellix {
  public:
    using CPellix::AddContent;
    using CPellix::GetSeqNo;
    using CPellix::m_sLvlAlert;
    using CPellix::m_sLvlCritical;
    using CPellix::m_sLvlDebug;
    using CPellix::m_sLvlEmergency;
    using CPellix::m_sLvlError;
    using CPellix::m_sLvlInfo;
    using CPellix::m_sLvlNotice;
    using CPellix::m_sLvlUIAction;
    using CPellix::m_sLvlWarning;
    using CPellix::m_sUndef;
};

}  // namespace Pellix
