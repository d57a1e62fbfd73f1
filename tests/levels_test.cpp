// Levels: the mask test and the level names.
#include <gtest/gtest.h>

#include <vector>

#include "library_fixture.h"

namespace Pellix {
namespace {

using LevelsTest = LibraryTest;

TEST_F(LevelsTest, MaskAcceptsLevelsItSharesABitWith) {
    struct Case {
        long mask;
        long lvl;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {0, 0, true},     {0, 1, true},   {0, 256, true},   {0, 512, true},
        {0, 12, true},    {72, 8, true},  {72, 64, true},   {72, 12, true},
        {72, 4, false},   {72, 0, false}, {72, 256, false}, {1, 0, false},
        {256, 256, true}, {-1, 0, false}, {-1, 512, true},  {511, 1024, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Init(c.mask), 1);
        CPellix handle;
        EXPECT_EQ(handle.CheckLevel(c.lvl), c.accepted) << "mask " << c.mask << " level " << c.lvl;
    }
}

TEST(LevelNamesTest, EveryLevelHasItsNameAndEverythingElseIsUndef) {
    struct Case {
        long lvl;
        const char* name;
    };
    const std::vector<Case> cases = {
        {1, "emerg"},   {2, "alert"},   {4, "crit"},       {8, "error"},   {16, "warn"},
        {32, "notice"}, {64, "info"},   {128, "UIAction"}, {256, "debug"}, {0, "undef"},
        {3, "undef"},   {512, "undef"}, {-1, "undef"},     {384, "undef"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPellix::GetLvlName(static_cast<CPellix::Lvl>(c.lvl)), c.name) << c.lvl;
    }
}

TEST(LevelNamesTest, ProtectedConstantsHoldTheNames) {
    EXPECT_EQ(TestHandle::m_sLvlEmergency, "emerg");
    EXPECT_EQ(TestHandle::m_sLvlAlert, "alert");
    EXPECT_EQ(TestHandle::m_sLvlCritical, "crit");
    EXPECT_EQ(TestHandle::m_sLvlError, "error");
    EXPECT_EQ(TestHandle::m_sLvlWarning, "warn");
    EXPECT_EQ(TestHandle::m_sLvlNotice, "notice");
    EXPECT_EQ(TestHandle::m_sLvlInfo, "info");
    EXPECT_EQ(TestHandle::m_sLvlUIAction, "UIAction");
    EXPECT_EQ(TestHandle::m_sLvlDebug, "debug");
    EXPECT_EQ(TestHandle::m_sUndef, "undef");
}

TEST(LevelNamesTest, HandleNamesItsCurrentLevel) {
    CPellix handle;
    EXPECT_EQ(handle.GetLvlName(), "undef");
    handle(CPellix::LvlUIAction);
    EXPECT_EQ(handle.GetLvlName(), "UIAction");
}

}  // namespace
}  // namespace Pellix
