// The Win32 answers for time, folder listings, free space and the executable's path.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/ManualClockEnv.h"  // MakeLocalTime
#include "platform/win32/Win32Time.h"
#include "win32/Win32TempDir.h"

namespace Pellix {
namespace {

class Win32EnvServices : public Win32TempDir {};

FILETIME Ticks(uint64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

TEST(Win32FileTime, ConvertsToUnixSecondsRoundingDown) {
    constexpr uint64_t kEpoch = 116444736000000000ull;  // 1970-01-01 in ticks since 1601
    const struct {
        uint64_t ticks;
        int64_t seconds;
    } cases[] = {
        {kEpoch, 0},
        {kEpoch + 9999999, 0},
        {kEpoch - 1, -1},
        {kEpoch + 1708905600ull * 10000000, 1708905600},  // 2024-02-26 00:00:00 UTC
        {kEpoch + 4102444800ull * 10000000, 4102444800},  // 2100-01-01, past 32-bit time
        {0, -11644473600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileTimeToUnixSeconds(Ticks(c.ticks)), c.seconds) << c.ticks;
    }
}

// The wall time of a FILETIME, against the 64-bit arithmetic it replaces: the edges of the
// second and of each byte of the ticks since 1970, moments before 1970, and random ones.
TEST(Win32FileTime, WallTimeIsTheSecondRoundedDownAndItsMillisecond) {
    constexpr int64_t kEpoch = 116444736000000000;
    constexpr int64_t kFirst = -kEpoch, kLast = INT64_MAX - kEpoch;  // 1601, and 63 bits
    std::vector<int64_t> sinceEpoch = {
        0,      1,      9999,      10000,  9999999, 10000000,          -1,
        -10000, -10001, -10000000, kFirst, kLast,   17089056000000000, 41024448000000000};
    for (int bit = 0; bit < 62; ++bit) {
        for (int64_t beside : {int64_t{-1}, int64_t{0}, int64_t{1}}) {
            sinceEpoch.push_back((int64_t{1} << bit) + beside);
        }
    }
    std::mt19937_64 random(20261226);
    for (int i = 0; i < 20000; ++i) {
        sinceEpoch.push_back(static_cast<int64_t>(random() % 100000000000000000ull) - kEpoch / 2);
    }
    for (const int64_t ticks : sinceEpoch) {
        int64_t seconds = ticks / 10000000;
        if (ticks % 10000000 != 0 && ticks < 0) --seconds;
        const int millisecond = static_cast<int>((ticks - seconds * 10000000) / 10000);
        const WallTime wall = WallTimeOf(Ticks(static_cast<uint64_t>(ticks + kEpoch)));
        ASSERT_EQ(wall.seconds, seconds) << ticks;
        ASSERT_EQ(wall.millisecond, millisecond) << ticks;
    }
}

TEST(Win32LocalTime, ToLocalAndFromLocalAreInverse) {
    Env* env = Env::Default();
    // Every 7 hours and 13 minutes over four years, crossing daylight-saving changes and a
    // leap day whatever the zone.
    for (int64_t t = 1704067200; t < 1704067200 + 4 * 366 * 86400; t += 7 * 3600 + 13 * 60) {
        LocalTime local;
        ASSERT_TRUE(env->ToLocal(t, &local).ok()) << t;
        int64_t back = 0;
        ASSERT_TRUE(env->FromLocal(local, &back).ok()) << t;
        ASSERT_EQ(back, t);
    }
}

TEST(Win32LocalTime, FromLocalNormalisesLikeMktime) {
    Env* env = Env::Default();
    LocalTime march1;
    march1.year = 2024;
    march1.month = 3;
    march1.day = 1;
    LocalTime feb30 = march1;
    feb30.month = 2;
    feb30.day = 30;  // 2024 is a leap year: 30 February is 1 March
    int64_t a = 0, b = 0;
    ASSERT_TRUE(env->FromLocal(march1, &a).ok());
    ASSERT_TRUE(env->FromLocal(feb30, &b).ok());
    EXPECT_EQ(a, b);
}

TEST(Win32LocalTime, MomentsBeyondTheSystemsRangeAreInvalid) {
    LocalTime local;
    EXPECT_TRUE(Env::Default()->ToLocal(-86400 * 400, &local).ok()) << "1968 is in range";
    EXPECT_EQ(Env::Default()->ToLocal(-11644473600 - 86400, &local).code(), StatusCode::kInvalid)
        << "before 1601";
    EXPECT_EQ(Env::Default()->ToLocal(INT64_MAX / 2, &local).code(), StatusCode::kInvalid);
    int64_t seconds = 0;
    EXPECT_EQ(Env::Default()->FromLocal(MakeLocalTime(1500, 1, 1), &seconds).code(),
              StatusCode::kInvalid);
}

// The fields of GetLocalTime and of the Env's local time of one reading of the clock agree to
// the second, retrying when the second changed in between.
void ExpectSystemLocalTime() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        SYSTEMTIME before;
        GetLocalTime(&before);
        const WallTime now = Env::Default()->Now();
        SYSTEMTIME after;
        GetLocalTime(&after);
        if (before.wSecond != after.wSecond) continue;
        LocalTime local;
        ASSERT_TRUE(Env::Default()->ToLocal(now.seconds, &local).ok());
        EXPECT_EQ(local.year, after.wYear);
        EXPECT_EQ(local.month, after.wMonth);
        EXPECT_EQ(local.day, after.wDay);
        EXPECT_EQ(local.hour, after.wHour);
        EXPECT_EQ(local.minute, after.wMinute);
        EXPECT_EQ(local.second, after.wSecond);
        int64_t back = 0;
        ASSERT_TRUE(Env::Default()->FromLocal(local, &back).ok());
        EXPECT_EQ(back, now.seconds);
        return;
    }
    FAIL() << "the clock's second kept changing";
}

TEST(Win32LocalTime, FollowsTheSystemTimeZoneWhateverTZSays) {
    ExpectSystemLocalTime();
    // A TZ variable 5 hours 30 minutes east of the system's zone: the C runtime follows it,
    // the line time and the file names must not.
    TIME_ZONE_INFORMATION zone;
    ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
    const long bias = zone.Bias - 330;  // minutes; UTC = local + bias
    char tz[32];
    std::snprintf(tz, sizeof tz, "XYZ%c%ld:%02ld", bias < 0 ? '-' : '+', std::labs(bias) / 60,
                  std::labs(bias) % 60);
    ASSERT_EQ(_putenv_s("TZ", tz), 0);
    _tzset();
    ExpectSystemLocalTime();
    ASSERT_EQ(_putenv_s("TZ", ""), 0);
    _tzset();
}

TEST(Win32Now, MillisecondsAreInRange) {
    for (int i = 0; i < 100; ++i) {
        const WallTime now = Env::Default()->Now();
        ASSERT_GE(now.millisecond, 0);
        ASSERT_LE(now.millisecond, 999);
        ASSERT_GT(now.seconds, 1700000000);
    }
}

TEST_F(Win32EnvServices, ListingGivesKindSizeAndCreationTime) {
    const int64_t before = env()->Now().seconds;
    WriteAll(Path("orders20240226.log"), "12345");
    ASSERT_TRUE(env()->CreateDir(Path("orders20240226")).ok());
    const int64_t after = env()->Now().seconds;

    std::vector<DirEntry> entries;
    ASSERT_TRUE(env()->ListDir(m_sDir, &entries).ok());
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "orders20240226");
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(entries[0].size, 0u);
    EXPECT_EQ(entries[1].name, "orders20240226.log");
    EXPECT_FALSE(entries[1].isDirectory);
    EXPECT_EQ(entries[1].size, 5u);
    for (const DirEntry& entry : entries) {
        // Some file systems keep creation times to two seconds.
        EXPECT_GE(entry.creationTime, before - 2) << entry.name;
        EXPECT_LE(entry.creationTime, after + 2) << entry.name;
    }
    // A trailing separator names the same folder.
    ASSERT_TRUE(env()->ListDir(m_sDir + "\\", &entries).ok());
    EXPECT_EQ(entries.size(), 2u);
}

TEST_F(Win32EnvServices, FreeBytesOfTheLogVolume) {
    uint64_t bytes = 0;
    ASSERT_TRUE(env()->FreeBytes(m_sDir, &bytes).ok());
    EXPECT_GT(bytes, 0u);
    EXPECT_FALSE(env()->FreeBytes(Path("missing"), &bytes).ok());
}

TEST(Win32ExecutablePath, IsTheFullPathOfThisProgram) {
    std::string path;
    ASSERT_TRUE(Env::Default()->ExecutablePath(&path).ok());
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string name = "\\win32_env_services_test.exe";
    ASSERT_GE(lower.size(), name.size());
    EXPECT_EQ(lower.substr(lower.size() - name.size()), name) << path;
    EXPECT_EQ(path[1], ':') << "a full path with its drive: " << path;
}

}  // namespace
}  // namespace Pellix
