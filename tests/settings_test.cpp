// Pellix::Init: every member of Pellix::Settings reaches the configuration PellixInit sets, and
// settings PellixInit cannot honour are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

class SettingsTest : public LibraryTest {
  protected:
    void ExpectConfigured(const Settings& settings) const {
        const CPellixApp& app = App();
        EXPECT_EQ(app.LogDir(), settings.directory);
        EXPECT_EQ(app.TimerPeriod(), settings.periodSeconds);
        EXPECT_EQ(app.LevelMask(), settings.levelMask);
        EXPECT_EQ(app.IsEncrypt(), settings.encrypt);
        EXPECT_EQ(app.IsSerial(), settings.serial);
        EXPECT_EQ(app.KeepDays(), settings.keepDays);
        EXPECT_EQ(app.CurKeepDays(), settings.keepDays);
        EXPECT_EQ(app.MaxFileSize(), settings.maxFileSizeMB);
        EXPECT_EQ(app.IsDiskWatch(), settings.diskWatch);
    }
};

TEST_F(SettingsTest, EveryMemberReachesTheConfiguration) {
    std::vector<Settings> table(4);
    table[0].directory = m_Dir.path();  // the defaults otherwise
    table[1] = {m_Dir.Join("a"), 1, CPellix::LvlError | CPellix::LvlDebug, true, false, 0, 0, true};
    table[2] = {m_Dir.Join("b"), 0, CPellix::LvlInfo, false, true, 365, 1, false};
    table[3] = {m_Dir.Join("c") + Sep() + "nested", 4294967, 0, true, true, 1, UINT64_MAX, true};
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        App().TEST_Reset(&m_Env, &m_Provider);
        ASSERT_TRUE(Pellix::Init(table[i]));
        ExpectConfigured(table[i]);
        EXPECT_TRUE(Exists(table[i].directory));
    }
}

TEST_F(SettingsTest, SettingsThatCannotBeHonouredChangeNothing) {
    std::vector<Settings> refused(4);
    for (Settings& settings : refused) settings.directory = m_Dir.path();
    refused[0].directory.clear();
    refused[1].periodSeconds = -1;
    refused[2].keepDays = -1;
    refused[3].periodSeconds = 4294968;  // its milliseconds do not fit 32 bits
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_FALSE(Pellix::Init(refused[i])) << "row " << i;
        EXPECT_EQ(App().LogDir(), "") << "row " << i;
        EXPECT_EQ(App().TEST_Timer(), nullptr) << "row " << i;
    }
}

}  // namespace
}  // namespace Pellix
