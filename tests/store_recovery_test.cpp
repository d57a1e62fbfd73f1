// Lines that outlive their storage: a storage that ends the way a process dies leaves its
// pending store, and the next storage of the name writes those lines into the day's file before
// its own, exactly once, in draw order, whole, numbering above them. A death inside a write is
// settled by what the file holds: nothing twice, nothing missing, no fragment. When the store
// cannot be made or grown the lines wait on the heap, and the file says so once.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"
#include "library_fixture.h"
#include "platform/testing/EnvWrapper.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

// The process is gone: thrown from the middle of a write, so that nothing after it runs.
struct Death {};

// An Env whose n-th append to a line file writes only the first `bytes` of its data, then
// dies there.
class DyingEnv : public EnvWrapper {
  public:
    explicit DyingEnv(Env* target) : EnvWrapper(target) {}

    void DieAtAppend(int n, size_t bytes) {
        m_nAppends = 0;
        m_nDieAt = n;
        m_nBytes = bytes;
    }

    Status OpenLineFile(const FilePath& path, std::unique_ptr<WritableFile>* file) override {
        std::unique_ptr<WritableFile> opened;
        Status status = target()->OpenLineFile(path, &opened);
        if (status.ok()) file->reset(new DyingFile(std::move(opened), this));
        return status;
    }

  private:
    class DyingFile final : public WritableFile {
      public:
        DyingFile(std::unique_ptr<WritableFile> target, DyingEnv* env)
            : m_pTarget(std::move(target)), m_pEnv(env) {}
        Status Append(const char* data, size_t n) override {
            if (++m_pEnv->m_nAppends == m_pEnv->m_nDieAt) {
                (void)m_pTarget->Append(data, std::min(n, m_pEnv->m_nBytes));
                throw Death();
            }
            return m_pTarget->Append(data, n);
        }
        Status Length(uint64_t* length) override { return m_pTarget->Length(length); }
        Status Identity(FileIdentity* identity) override { return m_pTarget->Identity(identity); }
        Status Truncate(uint64_t length) override { return m_pTarget->Truncate(length); }
        Status ReadAt(uint64_t offset, size_t n, std::string* out) override {
            return m_pTarget->ReadAt(offset, n, out);
        }
        Status Sync() override { return m_pTarget->Sync(); }
        Status Close() override { return m_pTarget->Close(); }

      private:
        std::unique_ptr<WritableFile> m_pTarget;
        DyingEnv* m_pEnv;
    };

    int m_nAppends = 0;
    int m_nDieAt = 0;
    size_t m_nBytes = 0;
};

// The file's bytes against the lines expected, told by the first place they part.
::testing::AssertionResult SameLines(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const size_t line = static_cast<size_t>(
        std::count(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    return ::testing::AssertionFailure()
           << actual.size() << " bytes, " << expected.size() << " expected; they part at byte "
           << at << " (line " << line << "): '" << actual.substr(at, 40) << "' for '"
           << expected.substr(at, 40) << "'";
}

// How many of `lines` stand whole, one after another, at the start of `bytes`.
size_t WholeLinesAtStart(const std::string& bytes, const std::vector<std::string>& lines) {
    size_t count = 0;
    for (size_t at = 0;
         count < lines.size() && bytes.compare(at, lines[count].size(), lines[count]) == 0;
         at += lines[count++].size()) {
    }
    return count;
}

class StoreRecoveryTest : public StorageTest {
  protected:
    StoreRecoveryTest() : dying(&env), cipher(engine) {
        EXPECT_GE(engine.AcquireContext(), 0);
        context.env = &dying;
        context.serial = &serial;
        context.cipher = &cipher;
    }

    // Queues `count` numbered records of about `size` bytes, as the logger does; returns their
    // lines as they stand in the file (cipher text and its line end when encrypted).
    std::vector<std::string> Queue(CLogStorage& storage, int count, size_t size = 1000,
                                   const std::string& tag = "web") {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            const Draw draw = storage.NextDraw(storage.Today());
            const int seqNo = draw.seqNo;
            std::string line = NumberedLine(seqNo, "m" + std::to_string(seqNo), tag.c_str());
            line.insert(line.size() - 2, size > line.size() ? size - line.size() : 0, '.');
            if (encrypt) {
                CString cipherText;
                EXPECT_EQ(cipher.EncryptMessage(CString(line), cipherText), 1);
                line = cipherText.str();
            }
            storage.QueueDrawn(line, draw);
            lines.push_back(encrypt ? line + "\r\n" : line);
        }
        return lines;
    }

    std::string DayFile() const {
        return encrypt ? "orders20240226.log.enc" : "orders20240226.log";
    }
    // The pending stores in the log folder.
    std::vector<std::string> Stores() const {
        std::vector<std::string> stores;
        for (const std::string& name : ListNames(logDir)) {
            if (ParsePendingStoreName(name, false, nullptr)) stores.push_back(name);
        }
        return stores;
    }

    DyingEnv dying;
    std::atomic<bool> serial{true};
    CEncryptEngine engine;
    CMessageCipher cipher;
};

TEST_F(StoreRecoveryTest, TheNextStorageWritesWhatADeadOneLeftBeforeItsOwn) {
    const std::string sub = std::string("eu") + env.PathSeparator() + "orders";
    struct Case {
        const char* name;
        bool encrypt;
        bool serial;
        const char* storage;
    };
    const Case cases[] = {{"numbered", false, true, "orders"},
                          {"plain", false, false, "orders"},
                          {"encrypted", true, false, "orders"},
                          {"in a subfolder", false, true, sub.c_str()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        ASSERT_TRUE(env.CreateDir(Path("eu")).ok());
        encrypt = c.encrypt;
        serial = c.serial;
        const std::string file =
            std::string(c.storage) + "20240226.log" + (c.encrypt ? ".enc" : "");
        std::string earlier = NumberedLine(1000, "earlier");
        if (c.encrypt) {
            CString cipherText;
            ASSERT_EQ(cipher.EncryptMessage(CString(earlier), cipherText), 1);
            earlier = cipherText.str() + "\r\n";
        }
        Write(file, earlier);
        std::vector<std::string> expected = {earlier};
        auto dead = Make(c.storage);
        const std::string store = dead->TEST_StorePath();
        ASSERT_FALSE(store.empty());
        for (const std::string& line : Queue(*dead, 50, 120)) expected.push_back(line);
        dead->TEST_Die();
        ASSERT_TRUE(Exists(store));

        auto next = Make(c.storage);
        EXPECT_EQ(Stores(),
                  std::vector<std::string>{next->TEST_StorePath().substr(logDir.size() + 1)})
            << "the left store goes once its lines are written";
        EXPECT_TRUE(SameLines(Read(file), Joined(expected))) << "written when the storage is made";
        // Numbering goes on above the lines left behind.
        EXPECT_EQ(next->NextSeqNo(true), 1051);
        for (const std::string& line : Queue(*next, 2, 120)) expected.push_back(line);
        next->Flush(7);
        EXPECT_TRUE(SameLines(Read(file), Joined(expected)));
        next.reset();
        EXPECT_EQ(Stores(), std::vector<std::string>{}) << "nothing pending, no store";
    }
}

TEST_F(StoreRecoveryTest, ADeathInsideAWriteIsSettledByWhatTheFileHolds) {
    // 600 lines of 1000 bytes: a flush writes them in three writes of 256 KiB.
    struct Case {
        const char* name;
        int append;    // the append the storage dies in (1: the first write of lines)
        size_t bytes;  // of it written
        // What happened to the file while no process held it.
        enum { kNothing, kRolledOver, kRemoved, kAnotherAppended } after;
    };
    const Case cases[] = {
        {"before the first byte", 1, 0, Case::kNothing},
        {"inside the first line", 1, 10, Case::kNothing},
        {"after a whole line", 1, 1000, Case::kNothing},
        {"after the whole write", 1, SIZE_MAX, Case::kNothing},
        {"halfway through the second write", 2, 128 * 1024 + 77, Case::kNothing},
        {"after the last write", 3, SIZE_MAX, Case::kNothing},
        {"inside a line, then rolled over", 2, 5000 + 3, Case::kRolledOver},
        {"the file removed since", 2, 300, Case::kRemoved},
        {"another process wrote after it", 2, 999, Case::kAnotherAppended},
    };
    for (const bool encrypted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (encrypted ? ", encrypted" : ""));
            FreshLogDir();
            encrypt = encrypted;
            auto dead = Make();
            // Lines a flush wrote before, and the lines of the flush that dies.
            std::vector<std::string> lines = Queue(*dead, 3);
            dead->Flush(7);
            const std::vector<std::string> dying = Queue(*dead, 600);
            lines.insert(lines.end(), dying.begin(), dying.end());
            this->dying.DieAtAppend(c.append, c.bytes);
            EXPECT_FALSE(dead->Flush(7));
            this->dying.DieAtAppend(0, 0);
            dead->TEST_Die();

            std::string before = Read(DayFile());
            std::string rolled;
            switch (c.after) {
                case Case::kNothing:
                    break;
                case Case::kRolledOver:
                    rolled = "orders20240226134500.log" + std::string(encrypted ? ".enc" : "");
                    ASSERT_TRUE(env.RenameFile(Path(DayFile()), Path(rolled)).ok());
                    break;
                case Case::kRemoved:
                    ASSERT_TRUE(env.RemoveFile(Path(DayFile())).ok());
                    // Gone with the file: the lines that stood whole in it.
                    lines.erase(lines.begin(),
                                lines.begin() +
                                    static_cast<std::ptrdiff_t>(WholeLinesAtStart(before, lines)));
                    before.clear();
                    break;
                case Case::kAnotherAppended:
                    Write(DayFile(), before + "\r\nanother process\r\n");
                    break;
            }
            auto next = Make();
            std::string all = rolled.empty() ? Read(DayFile()) : Read(rolled) + Read(DayFile());
            if (c.after == Case::kAnotherAppended) {
                // The unfinished line stays, ended, before the other process's line; what the
                // dying write had not written whole follows, once.
                const std::string kept = before + "\r\nanother process\r\n";
                ASSERT_EQ(all.substr(0, kept.size()), kept);
                const size_t first = WholeLinesAtStart(before, lines);
                ASSERT_LT(first, lines.size());
                EXPECT_TRUE(SameLines(
                    all.substr(kept.size()),
                    Joined(std::vector<std::string>(
                        lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()))));
                continue;
            }
            EXPECT_TRUE(SameLines(all, Joined(lines))) << "every line once, whole, in order";
        }
    }
}

TEST_F(StoreRecoveryTest, ADeathInsideItsOwnReportCutsTheReportBack) {
    auto dead = Make();
    dead->TEST_SetMaxPendingBytes(20 * 1000);
    env.FailNth(Op::OpenLineFile, 1, StatusCode::kNotFound, true);
    std::vector<std::string> lines = Queue(*dead, 30);
    dead->Flush(7);  // the oldest ten dropped
    env.ClearFaults();
    dying.DieAtAppend(1, 20);  // inside the report of the lost lines
    EXPECT_FALSE(dead->Flush(7));
    dying.DieAtAppend(0, 0);
    dead->TEST_Die();
    auto next = Make();
    // The report is gone with its process; the kept lines follow, whole.
    EXPECT_TRUE(SameLines(Read(DayFile()),
                          Joined(std::vector<std::string>(lines.begin() + 10, lines.end()))));
}

TEST_F(StoreRecoveryTest, AStoreAnotherStorageHoldsIsLeftToIt) {
    auto first = Make();
    auto second = Make();  // another process of the same storage, as far as stores go
    ASSERT_NE(first->TEST_StorePath(), second->TEST_StorePath());
    const std::vector<std::string> ofFirst = Queue(*first, 5, 100, "one");
    const std::vector<std::string> ofSecond = Queue(*second, 5, 100, "two");
    first->TEST_Die();
    auto third = Make();
    EXPECT_EQ(Read(DayFile()), Joined(ofFirst)) << "the dead one's lines only";
    EXPECT_TRUE(Exists(second->TEST_StorePath()));
    second->Flush(7);
    EXPECT_EQ(Read(DayFile()), Joined(ofFirst) + Joined(ofSecond));
}

TEST_F(StoreRecoveryTest, AStoreRemovedWithTheLogFolderIsMadeAgain) {
    if (env.PathSeparator() == '\\') {
        GTEST_SKIP() << "a folder holding an open file is never removed here";
    }
    auto storage = Make();
    Queue(*storage, 3);
    ASSERT_TRUE(storage->Flush(7));
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(logDir), error);
    ASSERT_FALSE(Exists(logDir));
    std::vector<std::string> lines = Queue(*storage, 3);
    ASSERT_TRUE(storage->Flush(7));  // the folder made again, and a store in it
    const std::vector<std::string> later = Queue(*storage, 3);
    lines.insert(lines.end(), later.begin(), later.end());
    ASSERT_TRUE(Exists(storage->TEST_StorePath()));
    storage->TEST_Die();
    auto next = Make();
    EXPECT_TRUE(SameLines(Read(DayFile()), Joined(lines)));
}

TEST_F(StoreRecoveryTest, WithoutAStoreLinesWaitOnTheHeapAndTheFileSaysSoOnce) {
    struct Case {
        const char* name;
        std::function<void(FaultEnv&)> arm;  // before the storage is made
    };
    const Case cases[] = {
        {"the store cannot be made",
         [](FaultEnv& e) { e.FailNth(Op::CreateMapped, 1, StatusCode::kNoSpace, true); }},
        {"the store cannot grow",
         [](FaultEnv& e) { e.FailNth(Op::GrowMapped, 1, StatusCode::kNoSpace, true); }},
    };
    const std::string notice =
        "warn      pending lines held in memory only, the pending store in the log folder could "
        "not be made or grown: a crash now loses them\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        c.arm(env);
        auto storage = Make();
        // More than the first block of a store holds.
        std::vector<std::string> lines = Queue(*storage, 200);
        storage->Flush(7);
        lines.push_back(Queue(*storage, 1)[0]);
        storage->Flush(7);
        env.ClearFaults();
        const std::string bytes = Read(DayFile());
        const size_t at = bytes.find(notice);
        ASSERT_NE(at, std::string::npos) << bytes.substr(0, 200);
        EXPECT_EQ(bytes.find("pending lines held"), bytes.rfind("pending lines held")) << "once";
        const size_t end = bytes.find("\r\n", at) + 2;
        const size_t begin =
            bytes.rfind("\r\n", at) == std::string::npos ? 0 : bytes.rfind("\r\n", at) + 2;
        std::string without = bytes;
        without.erase(begin, end - begin);
        EXPECT_TRUE(SameLines(without, Joined(lines))) << "every line, in order";
    }
}

// PellixInit writes what storages of processes that ended left, bound or not.
class LeftStoresLibraryTest : public LibraryTest {};

TEST_F(LeftStoresLibraryTest, PellixInitWritesTheLinesEveryDeadStorageLeft) {
    ASSERT_EQ(Init(0, false, true), 1);
    for (const char* name : {"orders", "audit"}) {
        CPellix handle;
        handle.storage(name, "t");
        for (int k = 0; k < 3; ++k) handle(CPellix::LvlInfo).Write("%s %d", name, k);
        App().FindStorage(name)->TEST_Die();
    }
    // A fresh start of the library, as a new process's.
    App().TEST_Reset(&m_Env, &m_Provider);
    ASSERT_EQ(Init(0, false, true), 1);
    for (const char* name : {"orders", "audit"}) {
        SCOPED_TRACE(name);
        const auto lines = LinesOf(DayFile(name));
        ASSERT_EQ(lines.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(lines[static_cast<size_t>(k)].substr(42),
                      std::string(name) + " " + std::to_string(k));
        }
    }
}

}  // namespace
}  // namespace Pellix
