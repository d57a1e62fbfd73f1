// The storage registry as clients reach it through CPellix::storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "logger/RecordWriter.h"

namespace Pellix {
namespace {

using RegistryTest = LibraryTest;

// Two handles bound to one name add a single storage. Its counter is shared, so the records of A,
// B and A get 1, 2 and 3 in the order of the calls, while each line keeps the tag of the handle
// that wrote it.
TEST_F(RegistryTest, TwoHandlesOnOneNameShareOneStorage) {
    ASSERT_EQ(Init(0, false, true), 1);
    // Storage counts are compared with the one taken after Init, so the test holds whatever is
    // registered by then.
    const size_t before = App().TEST_StorageCount();
    CPellix a;
    CPellix b;
    a.storage("shared", "A");
    b.storage("shared", "B");
    EXPECT_EQ(App().TEST_StorageCount(), before + 1);
    a(CPellix::LvlInfo).Write("1");
    b(CPellix::LvlInfo).Write("2");
    a(CPellix::LvlInfo).Write("3");
    // Fini comes before the file is read, here and in the tests below: the expected lines must
    // have reached the file by then.
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("shared")), (std::vector<std::string>{
                                              "A               1 10:20:30.400  info      1",
                                              "B               2 10:20:30.400  info      2",
                                              "A               3 10:20:30.400  info      3",
                                          }));
}

// Tries three ways to write through a handle that never called storage(). None may create a file,
// and asking for a new number gives 0, the value that stands for no record.
TEST_F(RegistryTest, UnboundHandleDropsSilentlyWithNumberZero) {
    ASSERT_EQ(Init(0, false, true), 1);
    const std::vector<std::string> before = Names();
    TestHandle handle;
    handle(CPellix::LvlInfo).Write("lost");
    handle.Write2(CPellix::LvlInfo, "lost too");
    handle(CPellix::LvlInfo).Content("payload", "lost with content");
    EXPECT_EQ(handle.GetSeqNo(true), 0);
    // The dropped writes must not register the empty name as a side effect; only an explicit
    // binding does that, as two tests below show.
    EXPECT_EQ(App().FindStorage(""), nullptr);
    PellixFini();
    EXPECT_EQ(Names(), before);
}

TEST_F(RegistryTest, NamesOfTheSameFilesAreOneStorage) {
    // Where the file system ignores letter case, "Orders" and "orders" name one file, and on
    // Windows "sub/items" and "sub\items" do too: one storage numbers their records once,
    // and the first binding's spelling names its files. Elsewhere they are two storages.
    ASSERT_TRUE(m_Env.CreateDir(m_Dir.Join("sub")).ok());
    (void)m_Env.CreateDir(m_Dir.Join("SUB"));  // the same folder where letter case is ignored
    const bool ignoreCase = m_Env.NamesIgnoreCase();
    const std::string sub = m_Dir.Join("sub");
    struct Case {
        const char* first;
        std::string second;
        bool sameStorage;
        std::string folder;     // where the first binding's files lie
        std::string firstFile;  // the first binding's current file there
    };
    // Each case uses file names of its own, because the log folder is kept from one case to the
    // next. Where the separator is not a backslash, "sub\items" is a plain file name in the log
    // folder itself.
    const Case cases[] = {
        {"Orders", "orders", ignoreCase, m_Dir.path(), std::string("Orders") + kToday + ".log"},
        {"sub/items", "sub\\items", Sep() == '\\', sub, std::string("items") + kToday + ".log"},
        {"sub/Parts", "SUB/PARTS", ignoreCase, sub, std::string("Parts") + kToday + ".log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        ASSERT_EQ(Init(0, false, true), 1);
        const size_t before = App().TEST_StorageCount();
        CPellix a;
        CPellix b;
        a.storage(c.first, "a");
        b.storage(c.second.c_str(), "b");
        // Both lookups must be non-null before they are compared: two failed lookups would be
        // equal too and pass for one shared storage.
        ASSERT_NE(App().FindStorage(c.first), nullptr);
        ASSERT_NE(App().FindStorage(c.second), nullptr);
        EXPECT_EQ(App().FindStorage(c.first) == App().FindStorage(c.second), c.sameStorage);
        EXPECT_EQ(App().TEST_StorageCount(), before + (c.sameStorage ? 1 : 2));
        a(CPellix::LvlInfo).Write("a1");
        b(CPellix::LvlInfo).Write("b1");
        a(CPellix::LvlInfo).Write("a2");
        PellixFini();
        // The spelling is checked against the folder listing, since a file system that ignores
        // letter case would open the file under either spelling.
        const std::vector<std::string> names = ListNames(c.folder);
        EXPECT_NE(std::find(names.begin(), names.end(), c.firstFile), names.end());
        const std::vector<std::string> first = LinesOf(c.folder + Sep() + c.firstFile);
        if (c.sameStorage) {
            EXPECT_EQ(first, (std::vector<std::string>{
                                 "a               1 10:20:30.400  info      a1",
                                 "b               2 10:20:30.400  info      b1",
                                 "a               3 10:20:30.400  info      a2",
                             }));
        } else {
            // With two storages each counts for itself: a's second record gets 2, not 3, and b
            // starts at 1 in its own file.
            EXPECT_EQ(first, (std::vector<std::string>{
                                 "a               1 10:20:30.400  info      a1",
                                 "a               2 10:20:30.400  info      a2",
                             }));
            EXPECT_EQ(LinesOf(DayFile(c.second)),
                      std::vector<std::string>{"b               1 10:20:30.400  info      b1"});
        }
    }
}

// An empty name given to storage() is a real binding, unlike a handle that was never bound. After
// this plain Init() the lines carry no number.
TEST_F(RegistryTest, EmptyNameWritesFilesThatBeginWithTheDate) {
    ASSERT_EQ(Init(), 1);
    CPellix handle;
    handle.storage("", "t");
    handle(CPellix::LvlInfo).Write("dated");
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("")),
              std::vector<std::string>{"t         10:20:30.400  info      dated"});
}

// A null argument leaves that part of the binding as it was. The second call changes only the tag
// and the third changes nothing, so both lines land in the file of "first" with tag t2.
TEST_F(RegistryTest, NullNameKeepsThePreviousName) {
    ASSERT_EQ(Init(), 1);
    CPellix handle;
    handle.storage("first", "t1");
    handle.storage(nullptr, "t2");
    handle(CPellix::LvlInfo).Write("x");
    handle.storage(nullptr, nullptr);
    handle(CPellix::LvlInfo).Write("y");
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("first")), (std::vector<std::string>{
                                             "t2        10:20:30.400  info      x",
                                             "t2        10:20:30.400  info      y",
                                         }));
}

// With no earlier name to keep, a null name binds the empty one, so the lookup that fails for an
// unbound handle succeeds here.
TEST_F(RegistryTest, NullNameOnAFreshHandleRegistersTheEmptyName) {
    ASSERT_EQ(Init(), 1);
    CPellix handle;
    handle.storage(nullptr, nullptr);
    EXPECT_NE(App().FindStorage(""), nullptr);
}

// The second argument names the storage and the third is the tag; the first must not end up in the
// registry.
TEST_F(RegistryTest, FiveArgumentFormBindsNameAndTag) {
    ASSERT_EQ(Init(), 1);
    CPellix handle;
    handle.storage("ignored", "five", "t5", true, false);
    EXPECT_EQ(App().FindStorage("ignored"), nullptr);
    handle(CPellix::LvlInfo).Write("x");
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("five")),
              std::vector<std::string>{"t5        10:20:30.400  info      x"});
}

// The counter does not survive Fini, so the new storage takes it from the day's file: three lines
// were written, the last number reads as 3 and the next record gets 4.
TEST_F(RegistryTest, BindingAfterFiniReadsTheNumberBackFromTheFile) {
    ASSERT_EQ(Init(0, false, true), 1);
    TestHandle handle;
    handle.storage("s", "t");
    for (int i = 0; i < 3; ++i) handle(CPellix::LvlInfo).Write("before");
    PellixFini();
    EXPECT_EQ(handle.GetSeqNo(false), 0);  // the storage is gone with Fini

    ASSERT_EQ(Init(0, false, true), 1);
    handle.storage("s", "t");
    // Passing false reads the last number without using one up; otherwise the next record would
    // get 5.
    EXPECT_EQ(handle.GetSeqNo(false), 3);
    handle(CPellix::LvlInfo).Write("after");
    PellixFini();
    const auto lines = LinesOf(DayFile("s"));
    // Four lines show that the second run appended to the file. The size is asserted first because
    // lines[3] is read next.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "t               4 10:20:30.400  info      after");
}

TEST_F(RegistryTest, AThreadsLastLookupNeverOutlivesItsStorageOrStandsForAnotherName) {
    // Each step writes from one thread, which keeps what its lookup found last: after a Fini
    // that storage is gone, a storage made after it may sit at its address, and a handle of
    // another name must find its own.
    struct Step {
        // A null here means the step relies on whatever is registered already, which after a Fini
        // is nothing.
        const char* bind;   // bound before the write, unless null
        const char* write;  // the storage name written to
        bool finiBefore;    // PellixFini and PellixInit before the step
        int number;         // the number the record gets; 0: dropped
    };
    // In the first run a gets 1, 2 and 3 and b gets 1. After the first Fini a is dropped until it
    // is bound again, even once b has a new storage; b then goes on at 2 and a at 4, read back
    // from their files. The name c is never bound, so its record is dropped.
    const Step steps[] = {
        {"a", "a", false, 1},     {nullptr, "a", false, 2}, {"b", "b", false, 1},
        {nullptr, "a", false, 3}, {nullptr, "a", true, 0},  {"b", "b", false, 2},
        {nullptr, "a", false, 0}, {"a", "a", false, 4},     {nullptr, "c", false, 0},
        {nullptr, "a", true, 0},  {"a", "a", false, 5},     {nullptr, "b", false, 0},
    };
    ASSERT_EQ(Init(0, false, true), 1);
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (step.finiBefore) {
            PellixFini();
            ASSERT_EQ(Init(0, false, true), 1);
        }
        if (step.bind != nullptr) {
            ASSERT_EQ(App().RegisterStorage(step.bind), 1);
        }
        // The record is written by name, without a handle, so a step can name a storage that is
        // not bound.
        EXPECT_EQ(WriteRecord(App(), step.write, CString("t"), CPellix::LvlInfo, "info", "m"),
                  step.number);
    }
    PellixFini();
    // Of the twelve steps five are dropped with number 0; the other seven are the five lines of a
    // and the two of b.
    EXPECT_EQ(LinesOf(DayFile("a")).size(), 5u);
    EXPECT_EQ(LinesOf(DayFile("b")).size(), 2u);
}

TEST_F(RegistryTest, ConcurrentBindingOfOneNewNameCreatesOneStorage) {
    ASSERT_EQ(Init(), 1);
    const size_t before = App().TEST_StorageCount();
    std::vector<std::thread> threads;
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed as long as the vector does not grow.
    std::vector<CLogStorage*> found(8, nullptr);
    for (size_t i = 0; i < found.size(); ++i) {
        threads.emplace_back([i, &found] {
            CPellix handle;
            handle.storage("race", "t");
            found[i] = App().FindStorage("race");
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(App().TEST_StorageCount(), before + 1);
    EXPECT_EQ(std::set<CLogStorage*>(found.begin(), found.end()).size(), 1u);
    // Eight null results would also form a set of one element, so the pointer itself is checked.
    EXPECT_NE(found[0], nullptr);
}

TEST_F(RegistryTest, StoragesBoundWhileOthersWriteAreFoundAndKeepTheirLines) {
    ASSERT_EQ(Init(0, false, true), 1);
    const size_t before = App().TEST_StorageCount();
    // Bound before the threads start, so the storage exists while the table grows. This handle
    // writes nothing itself.
    CPellix steady;
    steady.storage("steady", "w");
    constexpr int kBinders = 4;
    constexpr int kNamesPerBinder = 100;  // enough to grow the table several times
    constexpr int kWriters = 4;
    constexpr int kLinesPerWriter = 500;
    std::vector<std::thread> threads;
    // One counter per binder thread, so the threads share no element. It counts names that could
    // not be found right after they were bound.
    std::vector<int> lost(kBinders, 0);
    for (int b = 0; b < kBinders; ++b) {
        threads.emplace_back([b, &lost] {
            for (int n = 0; n < kNamesPerBinder; ++n) {
                const std::string name = "bound-" + std::to_string(b) + "-" + std::to_string(n);
                CPellix handle;
                handle.storage(name.c_str(), "b");
                if (App().FindStorage(name) == nullptr) ++lost[static_cast<size_t>(b)];
                handle(CPellix::LvlInfo).Write("%s", name.c_str());
            }
        });
    }
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([w] {
            CPellix handle;
            handle.storage("steady", "w");
            for (int i = 0; i < kLinesPerWriter; ++i) {
                handle(CPellix::LvlInfo).Write("%d %d", w, i);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(lost, std::vector<int>(kBinders, 0));
    // One for "steady", bound after the count was taken, and 4 * 100 for the binders: 401 more
    // than before.
    EXPECT_EQ(App().TEST_StorageCount(), before + 1 + kBinders * kNamesPerBinder);
    // Looks every name up again once the table has stopped growing: 400 different pointers mean
    // that no name leads to the storage of another.
    std::set<CLogStorage*> distinct;
    for (int b = 0; b < kBinders; ++b) {
        for (int n = 0; n < kNamesPerBinder; ++n) {
            distinct.insert(
                App().FindStorage("bound-" + std::to_string(b) + "-" + std::to_string(n)));
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kBinders * kNamesPerBinder));
    // Null would count as one distinct value, so a single lost name could still leave 400 elements
    // in the set.
    EXPECT_EQ(distinct.count(nullptr), 0u);
    PellixFini();
    EXPECT_EQ(LinesOf(DayFile("steady")).size(), static_cast<size_t>(kWriters * kLinesPerWriter));
    // The last name of the last binder: one line with number 1, so neither the steady writers nor
    // the other names advanced its counter.
    EXPECT_EQ(LinesOf(DayFile("bound-3-99")),
              std::vector<std::string>{"b               1 10:20:30.400  info      bound-3-99"});
}

}  // namespace
}  // namespace Pellix
