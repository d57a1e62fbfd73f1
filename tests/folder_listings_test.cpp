// The pass's folder listings: each folder listed once, and every entry that is a name of a
// storage found under that storage, whatever the storage names (names ending in digits
// included) and whatever else lies in the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/FileNames.h"
#include "platform/testing/FaultEnv.h"
#include "storage/FolderListings.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

// The real Env, but every folder's listing is the entries the test made up.
class MadeUpFolderEnv : public EnvWrapper {
  public:
    MadeUpFolderEnv() : EnvWrapper(Env::Default()) {}
    Status ListDir(const FilePath& /*dir*/, std::vector<DirEntry>* listed) override {
        ++listings;
        *listed = entries;
        return Status::OK();
    }
    std::vector<DirEntry> entries;
    int listings = 0;
};

std::string Digits(std::mt19937& rng, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += static_cast<char>('0' + rng() % 10);
    return text;
}

// A name made of `base`, then something like a date or a date and time (valid or not, of the
// right length or not), then something like a suffix, or nothing.
std::string NameOf(std::mt19937& rng, const std::string& base) {
    static const char* const kDates[] = {"20240226", "20240229", "20230229", "19991231",
                                         "20241301", "18991231", "2024022",  "202402261"};
    static const char* const kTimes[] = {"134501", "235960", "240000", "", ""};
    static const char* const kSuffixes[] = {".log", ".log.enc", ".LOG",     ".Log.Enc",
                                            "",     ".txt",     ".log.tmp", "_1.log"};
    std::string name = base;
    name += rng() % 4 == 0 ? Digits(rng, rng() % 16) : kDates[rng() % 8];
    name += kTimes[rng() % 5];
    name += kSuffixes[rng() % 8];
    return name;
}

TEST(FolderListings, EveryNameOfAStorageIsFoundUnderIt) {
    MadeUpFolderEnv env;
    const bool ignoreCase = env.NamesIgnoreCase();
    std::mt19937 rng(20240226);
    // Names that are beginnings of one another, that end in digits, that differ in case only.
    std::vector<std::string> bases = {"a",      "a1",     "a12",    "a2024", "node", "node1",
                                      "node12", "Orders", "orders", "x-",    "2024", "st00017-"};
    for (int i = 0; i < 150; ++i) {
        std::string base;
        const size_t length = 1 + rng() % 6;
        for (size_t c = 0; c < length; ++c) base += "abAB01-_."[rng() % 9];
        bases.push_back(base);
    }
    for (int i = 0; i < 6000; ++i) {
        DirEntry entry;
        entry.name = rng() % 10 == 0 ? Digits(rng, 1 + rng() % 20)
                                     : NameOf(rng, bases[rng() % bases.size()]);
        entry.isDirectory = rng() % 3 == 0;
        env.entries.push_back(entry);
    }

    FolderListings listings(env);
    size_t ownNames = 0;
    for (const std::string& base : bases) {
        std::vector<DirEntry> found;
        ASSERT_TRUE(listings.EntriesOf(FilePath("folder"), base, &found));
        std::set<std::string> foundNames;
        for (const DirEntry& entry : found) foundNames.insert(entry.name);
        for (const DirEntry& entry : env.entries) {
            int day = 0;
            if (ParseLineFileName(entry.name, base, ignoreCase, nullptr) ||
                ParseContentFolderName(entry.name, base, ignoreCase, &day)) {
                ++ownNames;
                EXPECT_EQ(foundNames.count(entry.name), 1u) << entry.name << " of " << base;
            }
        }
    }
    EXPECT_GT(ownNames, 400u) << "the names made up include many of the storages' own";
    EXPECT_EQ(env.listings, 1) << "listed once for all";
    ASSERT_NE(listings.All(FilePath("folder")), nullptr);
    EXPECT_EQ(listings.All(FilePath("folder"))->size(), env.entries.size());
    EXPECT_EQ(env.listings, 1);
}

TEST(FolderListings, AFolderThatCannotBeListedIsTriedOncePerPass) {
    FaultEnv env;
    TempDir dir;
    const FilePath missing(dir.Join("missing"));
    FolderListings listings(env);
    std::vector<DirEntry> found;
    EXPECT_FALSE(listings.EntriesOf(missing, "orders", &found));
    EXPECT_FALSE(listings.EntriesOf(missing, "items", &found));
    EXPECT_EQ(listings.All(missing), nullptr);
    EXPECT_EQ(env.CallCount(FaultEnv::Op::ListDir), 1);
}

}  // namespace
}  // namespace Pellix
