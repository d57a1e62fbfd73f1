// The Env contract, proved on the real Env of this platform and on a stack of the test doubles
// that keep the real clock, with nothing set, so they behave as the real thing where tests do not
// change it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/Env.h"
#include "platform/testing/CrashEnv.h"
#include "platform/testing/CreationTimesEnv.h"
#include "platform/testing/FaultEnv.h"
#include "platform/testing/FreeSpaceEnv.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

struct DefaultEnvHolder {
    Env* env() { return Env::Default(); }
};

struct DoublesHolder {
    CrashEnv crash;
    CreationTimesEnv times{&crash};
    FreeSpaceEnv space{&times};
    FaultEnv faults{&space};
    Env* env() { return &faults; }
};

template <typename Holder>
class EnvContractTest : public ::testing::Test {
  protected:
    Env& env() { return *m_holder.env(); }
    std::string Path(const std::string& name) const { return m_dir.Join(name); }

    // Appends `text` through a fresh line file and closes it.
    void AppendLine(const std::string& path, const std::string& text) {
        std::unique_ptr<WritableFile> file;
        ASSERT_TRUE(env().OpenLineFile(path, &file).ok());
        ASSERT_TRUE(file->Append(text.data(), text.size()).ok());
        ASSERT_TRUE(file->Close().ok());
    }

    const DirEntry* Find(const std::vector<DirEntry>& entries, const std::string& name) {
        for (const DirEntry& entry : entries) {
            if (entry.name == name) return &entry;
        }
        return nullptr;
    }

    Holder m_holder;
    TempDir m_dir;
};

using EnvKinds = ::testing::Types<DefaultEnvHolder, DoublesHolder>;

class EnvKindNames {
  public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same<T, DefaultEnvHolder>::value ? "DefaultEnv" : "Doubles";
    }
};

TYPED_TEST_SUITE(EnvContractTest, EnvKinds, EnvKindNames);

TYPED_TEST(EnvContractTest, OpenLineFileCreatesAndAppendsWithoutEmptying) {
    const std::string path = this->Path("day.log");
    this->AppendLine(path, "first\n");
    EXPECT_EQ(ReadFile(path), "first\n");

    this->AppendLine(path, "second\n");
    EXPECT_EQ(ReadFile(path), "first\nsecond\n");

    // A file written by someone else keeps its bytes too.
    const std::string other = this->Path("other.log");
    WriteFile(other, "abc");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(this->env().OpenLineFile(other, &file).ok());
    uint64_t length = 0;
    ASSERT_TRUE(file->Length(&length).ok());
    EXPECT_EQ(length, 3u);
    ASSERT_TRUE(file->Append("def", 3).ok());
    ASSERT_TRUE(file->Length(&length).ok());
    EXPECT_EQ(length, 6u);
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadFile(other), "abcdef");
}

TYPED_TEST(EnvContractTest, OpenFileIsExclusiveUntilClosed) {
    const std::string path = this->Path("held.log");
    WriteFile(path, "kept\n");
    std::unique_ptr<WritableFile> first;
    ASSERT_TRUE(this->env().OpenLineFile(path, &first).ok());

    std::unique_ptr<WritableFile> second;
    EXPECT_EQ(this->env().OpenLineFile(path, &second).code(), StatusCode::kLocked);
    EXPECT_EQ(second, nullptr);
    // Truncating a held file must not empty it either.
    EXPECT_EQ(this->env().CreateOrTruncate(path, &second).code(), StatusCode::kLocked);

    // Read only once closed: on Windows the held file cannot be opened even for reading.
    ASSERT_TRUE(first->Close().ok());
    EXPECT_EQ(ReadFile(path), "kept\n");
    EXPECT_TRUE(this->env().OpenLineFile(path, &second).ok());
}

TYPED_TEST(EnvContractTest, DestroyingAFileReleasesIt) {
    const std::string path = this->Path("dropped.log");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(this->env().OpenLineFile(path, &file).ok());
    file.reset();
    EXPECT_TRUE(this->env().OpenLineFile(path, &file).ok());
}

TYPED_TEST(EnvContractTest, CreateOrTruncateEmptiesOrCreates) {
    const std::string path = this->Path("content.dat");
    WriteFile(path, "old content");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(this->env().CreateOrTruncate(path, &file).ok());
    ASSERT_TRUE(file->Append("new", 3).ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadFile(path), "new");

    const std::string fresh = this->Path("fresh.dat");
    ASSERT_TRUE(this->env().CreateOrTruncate(fresh, &file).ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_TRUE(Exists(fresh));
    EXPECT_EQ(ReadFile(fresh), "");
}

TYPED_TEST(EnvContractTest, TruncateThenAppendContinuesAtTheNewEnd) {
    const std::string path = this->Path("cut.log");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(this->env().OpenLineFile(path, &file).ok());
    ASSERT_TRUE(file->Append("hello world", 11).ok());
    ASSERT_TRUE(file->Truncate(5).ok());
    uint64_t length = 0;
    ASSERT_TRUE(file->Length(&length).ok());
    EXPECT_EQ(length, 5u);
    ASSERT_TRUE(file->Append("!", 1).ok());
    ASSERT_TRUE(file->Sync().ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadFile(path), "hello!");
}

TYPED_TEST(EnvContractTest, AWritableFileReadsAtOffsetsAndAppendsAtItsEnd) {
    const std::string path = this->Path("reread.log");
    WriteFile(path, "0123456789");
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(this->env().OpenLineFile(path, &file).ok());
    std::string out;
    ASSERT_TRUE(file->ReadAt(9, 1, &out).ok());
    EXPECT_EQ(out, "9");
    ASSERT_TRUE(file->ReadAt(2, 3, &out).ok());
    EXPECT_EQ(out, "234");
    ASSERT_TRUE(file->ReadAt(8, 10, &out).ok());
    EXPECT_EQ(out, "89");  // fewer at the end
    ASSERT_TRUE(file->Append("ab", 2).ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadFile(path), "0123456789ab");
}

TYPED_TEST(EnvContractTest, AClosedFileRefusesEveryCall) {
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(this->env().OpenLineFile(this->Path("closed.log"), &file).ok());
    ASSERT_TRUE(file->Close().ok());
    uint64_t length = 0;
    EXPECT_FALSE(file->Append("x", 1).ok());
    EXPECT_FALSE(file->Length(&length).ok());
    EXPECT_FALSE(file->Truncate(0).ok());
    std::string out;
    EXPECT_FALSE(file->ReadAt(0, 1, &out).ok());
    EXPECT_FALSE(file->Sync().ok());
    EXPECT_FALSE(file->Close().ok());
    EXPECT_EQ(ReadFile(this->Path("closed.log")), "");
}

TYPED_TEST(EnvContractTest, AMappedFileGrowsByZerosAndKeepsWhatWasStored) {
    // Growths of one granule, several, and more than the reservation writes in one piece; each
    // region is found zero, then filled with bytes that tell its offsets apart, so that a
    // reservation landing anywhere but past the end shows in the file.
    constexpr size_t kGranule = static_cast<size_t>(Env::kMapGranule);
    const size_t growths[] = {kGranule, 5 * kGranule, 17 * kGranule, kGranule};
    const auto byteAt = [](size_t offset) { return static_cast<char>(offset * 7 % 251 + 1); };
    const std::string path = this->Path("grown.pending");
    std::unique_ptr<MappedFile> file;
    char* region = nullptr;
    ASSERT_TRUE(this->env().CreateMappedFile(path, kGranule, &file, &region).ok());
    size_t length = 0;
    for (size_t step = 0; step <= std::size(growths); ++step) {
        const size_t bytes = step == 0 ? kGranule : growths[step - 1];
        if (step > 0) {
            ASSERT_TRUE(file->Grow(bytes, &region).ok()) << "growth " << step;
        }
        ASSERT_EQ(file->Length(), length + bytes);
        size_t nonZero = 0;
        for (size_t i = 0; i < bytes; ++i) nonZero += region[i] != 0 ? 1 : 0;
        EXPECT_EQ(nonZero, 0u) << "region " << step;
        for (size_t i = 0; i < bytes; ++i) region[i] = byteAt(length + i);
        length += bytes;
    }
    file.reset();
    const std::string stored = ReadFile(path);
    ASSERT_EQ(stored.size(), length);
    size_t wrong = 0;
    for (size_t i = 0; i < length; ++i) wrong += stored[i] != byteAt(i) ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}

TYPED_TEST(EnvContractTest, ReadableFileReadsAtOffsets) {
    const std::string path = this->Path("read.txt");
    WriteFile(path, "0123456789");
    std::unique_ptr<ReadableFile> file;
    ASSERT_TRUE(this->env().OpenReadable(path, &file).ok());
    uint64_t length = 0;
    ASSERT_TRUE(file->Length(&length).ok());
    EXPECT_EQ(length, 10u);

    struct Case {
        uint64_t offset;
        size_t n;
        const char* expected;
    };
    const Case cases[] = {{0, 4, "0123"}, {6, 10, "6789"}, {10, 5, ""}, {20, 5, ""}, {3, 0, ""}};
    for (const Case& c : cases) {
        std::string out = "stale";
        ASSERT_TRUE(file->ReadAt(c.offset, c.n, &out).ok()) << c.offset << "+" << c.n;
        EXPECT_EQ(out, c.expected) << c.offset << "+" << c.n;
    }

    std::unique_ptr<ReadableFile> again;
    EXPECT_EQ(this->env().OpenReadable(this->Path("missing.txt"), &again).code(),
              StatusCode::kNotFound);
}

TYPED_TEST(EnvContractTest, RenameReplacingTakesTheTargetsPlaceWhetherOrNotItExists) {
    const std::string to = this->Path("cursor");
    WriteFile(this->Path("first.tmp"), "first");
    ASSERT_TRUE(this->env().RenameReplacing(this->Path("first.tmp"), to).ok());
    EXPECT_EQ(ReadFile(to), "first");
    WriteFile(this->Path("second.tmp"), "second");
    ASSERT_TRUE(this->env().RenameReplacing(this->Path("second.tmp"), to).ok());
    EXPECT_EQ(ReadFile(to), "second");
    EXPECT_FALSE(Exists(this->Path("first.tmp")));
    EXPECT_FALSE(Exists(this->Path("second.tmp")));
    EXPECT_EQ(this->env().RenameReplacing(this->Path("none.tmp"), to).code(),
              StatusCode::kNotFound);
    EXPECT_EQ(ReadFile(to), "second");
}

TYPED_TEST(EnvContractTest, RenameNeverReplaces) {
    const std::string from = this->Path("a.log");
    const std::string to = this->Path("b.log");
    WriteFile(from, "from");
    WriteFile(to, "to");
    EXPECT_EQ(this->env().RenameFile(from, to).code(), StatusCode::kExists);
    EXPECT_EQ(ReadFile(from), "from");
    EXPECT_EQ(ReadFile(to), "to");

    const std::string free = this->Path("c.log");
    ASSERT_TRUE(this->env().RenameFile(from, free).ok());
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(ReadFile(free), "from");

    EXPECT_EQ(this->env().RenameFile(this->Path("none.log"), this->Path("d.log")).code(),
              StatusCode::kNotFound);
    EXPECT_FALSE(Exists(this->Path("d.log")));
}

TYPED_TEST(EnvContractTest, RemoveFile) {
    const std::string path = this->Path("gone.log");
    WriteFile(path, "x");
    ASSERT_TRUE(this->env().RemoveFile(path).ok());
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(this->env().RemoveFile(path).ok());
}

TYPED_TEST(EnvContractTest, FoldersAreCreatedOnceAndRemovedWhenEmpty) {
    const std::string dir = this->Path("sub");
    ASSERT_TRUE(this->env().CreateDir(dir).ok());
    EXPECT_TRUE(Exists(dir));
    EXPECT_EQ(this->env().CreateDir(dir).code(), StatusCode::kExists);
    EXPECT_FALSE(
        this->env().CreateDir(this->Path("no") + this->env().PathSeparator() + "parent").ok());

    const std::string inner = dir + this->env().PathSeparator() + "file.txt";
    WriteFile(inner, "x");
    EXPECT_FALSE(this->env().RemoveDir(dir).ok());
    EXPECT_TRUE(Exists(inner));

    ASSERT_TRUE(this->env().RemoveFile(inner).ok());
    ASSERT_TRUE(this->env().RemoveDir(dir).ok());
    EXPECT_FALSE(Exists(dir));
}

TYPED_TEST(EnvContractTest, ListDirListsFilesAndFoldersWithSizes) {
    WriteFile(this->Path("five.txt"), "12345");
    WriteFile(this->Path("empty.txt"), "");
    ASSERT_TRUE(this->env().CreateDir(this->Path("folder")).ok());
    const int64_t now = this->env().Now().seconds;

    std::vector<DirEntry> entries;
    ASSERT_TRUE(this->env().ListDir(this->m_dir.path(), &entries).ok());
    ASSERT_EQ(entries.size(), 3u);
    const DirEntry* five = this->Find(entries, "five.txt");
    const DirEntry* empty = this->Find(entries, "empty.txt");
    const DirEntry* folder = this->Find(entries, "folder");
    ASSERT_NE(five, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(five->isDirectory);
    EXPECT_EQ(five->size, 5u);
    EXPECT_EQ(empty->size, 0u);
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_EQ(folder->size, 0u);
    for (const DirEntry& entry : entries) {
        // Made a moment ago: allow for coarse time stamps and a skewed file system clock.
        EXPECT_GT(entry.creationTime, now - 3600) << entry.name;
        EXPECT_LT(entry.creationTime, now + 3600) << entry.name;
    }

    // A trailing separator names the same folder.
    ASSERT_TRUE(
        this->env().ListDir(this->m_dir.path() + this->env().PathSeparator(), &entries).ok());
    EXPECT_EQ(entries.size(), 3u);

    EXPECT_FALSE(this->env().ListDir(this->Path("missing"), &entries).ok());
}

TYPED_TEST(EnvContractTest, PathsBeneathARootReachWhatWholePathsReach) {
    // Through real folders, a path whose part after the root is taken as it stands works like
    // the same path trusted whole, for every operation; '/' separates on Windows as well.
    Env& env = this->env();
    const std::string root = this->m_dir.path();
    const auto beneath = [&](const std::string& below) {
        return FilePath::Beneath(root + env.PathSeparator() + below, root.size());
    };
    ASSERT_TRUE(env.CreateDir(beneath("a")).ok());
    ASSERT_TRUE(env.CreateDir(beneath("a/b")).ok());
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(env.OpenLineFile(beneath("a/b/day.log"), &file).ok());
    ASSERT_TRUE(file->Append("line\n", 5).ok());
    ASSERT_TRUE(file->Close().ok());
    ASSERT_TRUE(env.RenameFile(beneath("a/b/day.log"), beneath("a/rolled.log")).ok());
    std::unique_ptr<ReadableFile> readable;
    ASSERT_TRUE(env.OpenReadable(beneath("a/rolled.log"), &readable).ok());
    std::string bytes;
    ASSERT_TRUE(readable->ReadAt(0, 16, &bytes).ok());
    EXPECT_EQ(bytes, "line\n");
    readable.reset();
    std::vector<DirEntry> entries;
    ASSERT_TRUE(env.ListDir(beneath("a"), &entries).ok());
    EXPECT_EQ(entries.size(), 2u);
    ASSERT_TRUE(env.RemoveFile(beneath("a/rolled.log")).ok());
    ASSERT_TRUE(env.RemoveDir(beneath("a/b")).ok());
    EXPECT_EQ(ListNames(this->Path("a")), std::vector<std::string>{});
}

TYPED_TEST(EnvContractTest, AFolderIsNoFile) {
    Env& env = this->env();
    ASSERT_TRUE(env.CreateDir(this->Path("folder")).ok());
    const std::string root = this->m_dir.path();
    for (const FilePath& path :
         {FilePath(this->Path("folder")), FilePath::Beneath(this->Path("folder"), root.size())}) {
        SCOPED_TRACE(path.HasBelow() ? "beneath the root" : "trusted whole");
        std::unique_ptr<WritableFile> file;
        std::unique_ptr<ReadableFile> readable;
        EXPECT_EQ(env.OpenLineFile(path, &file).code(), StatusCode::kNotAFile);
        EXPECT_EQ(env.CreateOrTruncate(path, &file).code(), StatusCode::kNotAFile);
        EXPECT_EQ(env.OpenReadable(path, &readable).code(), StatusCode::kNotAFile);
    }
}

TYPED_TEST(EnvContractTest, FreeBytesOfTheVolume) {
    uint64_t bytes = 0;
    ASSERT_TRUE(this->env().FreeBytes(this->m_dir.path(), &bytes).ok());
    EXPECT_GT(bytes, 0u);
}

TYPED_TEST(EnvContractTest, LocalTimeRoundTrips) {
    const int64_t now = this->env().Now().seconds;
    // 2001-09-09 01:46:40 UTC, mid-summer and mid-winter days of 2024, and now.
    const int64_t moments[] = {1000000000, 1719835200, 1704110400, now};
    for (int64_t moment : moments) {
        LocalTime local;
        ASSERT_TRUE(this->env().ToLocal(moment, &local).ok()) << moment;
        EXPECT_GE(local.month, 1);
        EXPECT_LE(local.month, 12);
        EXPECT_GE(local.day, 1);
        EXPECT_LE(local.day, 31);
        int64_t back = 0;
        ASSERT_TRUE(this->env().FromLocal(local, &back).ok()) << moment;
        EXPECT_EQ(back, moment);
    }
}

TYPED_TEST(EnvContractTest, ToLocalRefusesMomentsBeyondTheCalendar) {
    LocalTime local;
    EXPECT_EQ(this->env().ToLocal(INT64_MAX, &local).code(), StatusCode::kInvalid);
}

TYPED_TEST(EnvContractTest, ATimedEventIsSetOnceAndOtherwiseTimesOut) {
    const std::unique_ptr<TimedEvent> event = this->env().NewTimedEvent();
    EXPECT_FALSE(event->Wait(0));
    event->Set();
    event->Set();
    EXPECT_TRUE(event->Wait(0));
    EXPECT_FALSE(event->Wait(0)) << "a wait clears the flag";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event->Wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    std::thread setter([&] { event->Set(); });
    EXPECT_TRUE(event->Wait(3600 * 1000));
    setter.join();
}

TYPED_TEST(EnvContractTest, NowIsCurrent) {
    const WallTime now = this->env().Now();
    EXPECT_GT(now.seconds, 1700000000);  // after November 2023
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}

TYPED_TEST(EnvContractTest, ExecutablePathNamesThisTest) {
    std::string path;
    ASSERT_TRUE(this->env().ExecutablePath(&path).ok());
    const std::string name = path.substr(path.find_last_of(this->env().PathSeparator()) + 1);
    EXPECT_TRUE(name == "env_contract_test" || name == "env_contract_test.exe") << path;
}

}  // namespace
}  // namespace Pellix
