// The exported interface as a host sees it: only <pellix/Pellix.h> and the shared library.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <pellix/Format.h>
#include <pellix/Pellix.h>

#include "support/FreshFolder.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder of the test's own, removed afterwards.
class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::error_code error;
        m_Dir = Pellix::MakeFreshFolder("pellix-host", error);
        ASSERT_FALSE(m_Dir.empty()) << error.message();
    }
    void TearDown() override {
        PellixFini();
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }

    // The line files directly in `dir` whose names begin with `prefix` (not the pending
    // stores beside them).
    static std::vector<fs::path> FilesOf(const fs::path& dir, const std::string& prefix) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.rfind(prefix, 0) == 0 &&
                entry.path().extension() != ".pending") {
                files.push_back(entry);
            }
        }
        return files;
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    fs::path m_Dir;
};

TEST_F(HostTest, RecordsReachTheDaysFile) {
    const fs::path dir = m_Dir / "nested" / "logs";
    ASSERT_EQ(PellixInit(dir.string().c_str(), 3600, 0, false, true, 7, 10, false), 1);
    CPellix log;
    log.storage("orders", "host");
    log(CPellix::LvlInfo).Write("order %d accepted", 4711);
    log.Write2(CPellix::LvlDebug, std::string("second"));
    PellixFini();

    const auto files = FilesOf(dir, "orders");
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = Read(files[0]);
    std::istringstream lines(bytes);
    std::string first;
    std::string second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first.substr(0, 18), "host            1 ");
    EXPECT_EQ(first.substr(30), "  info      order 4711 accepted\r");
    EXPECT_EQ(second.substr(0, 18), "host            2 ");
    EXPECT_EQ(second.substr(30), "  debug     second\r");
}

TEST_F(HostTest, EncryptedLinesDecryptThroughTheExportedFunctions) {
    ASSERT_EQ(PellixInit(m_Dir.string().c_str(), 3600, 0, true, false, 7, 10, false), 1);
    EXPECT_TRUE(CPellix().IsEncrypt());
    CPellix log;
    log.storage("secret", "host");
    log(CPellix::LvlAlert).Write(CString("hidden"));
    PellixFini();

    const auto files = FilesOf(m_Dir, "secret");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension().string(), ".enc");
    std::string line = Read(files[0]);
    ASSERT_GE(line.size(), 2u);
    line.resize(line.size() - 2);
    CString plain;
    ASSERT_EQ(CPellix::DecryptMessage(CString(line), plain), 1);
    const std::string text = plain.GetString();
    EXPECT_EQ(text.substr(0, 18), "host            1 ");
    EXPECT_EQ(text.substr(30), "  alert     hidden\r\n");
}

TEST_F(HostTest, SettingsAndRejectedArguments) {
    EXPECT_EQ(PellixInit(nullptr, 1, 0, false, false, 1, 1, false), 0);
    EXPECT_EQ(PellixInit(m_Dir.string().c_str(), -1, 0, false, false, 1, 1, false), 0);
    EXPECT_EQ(Pellix::SetPassPhrase("3A7D21C0-9B1E-4c2a-A6D3"), 0);
    EXPECT_EQ(Pellix::SetPassPhrase("3A7D21C0-9B1E-4c2a-A6D3-70E815B2F4D9"), 1);
    Pellix::SetEnvironmentalLogPeriod(10);
    EXPECT_EQ(CPellix::GetLvlName(CPellix::LvlUIAction), "UIAction");
}

TEST_F(HostTest, TheFrontEndThroughTheSharedLibrary) {
    Pellix::Settings settings;
    settings.directory = m_Dir.string();
    settings.periodSeconds = 3600;
    settings.serial = true;
    ASSERT_TRUE(Pellix::Init(settings));
    Pellix::SetFlushLevels(CPellix::LvlCritical);
    CPellix log;
    log.storage("front", "host");
    const std::string user = "alice";
    log(CPellix::LvlInfo).Write("user %s", user);
    PELLIX_WARNING(log, "order {} at {:.2f}", 4711, 19.9);
    ASSERT_EQ(PellixFlush(60000), 1);

    const auto files = FilesOf(m_Dir, "front");
    ASSERT_EQ(files.size(), 1u);
    std::istringstream lines(Read(files[0]));
    std::string first;
    std::string second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(first.substr(30), "  info      user alice\r");
    EXPECT_EQ(second.substr(30), "  warn      order 4711 at 19.90\r");
}

}  // namespace
