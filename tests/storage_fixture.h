// The fixture of the storage tests: a temporary log folder, test doubles over the real file
// system (a manual clock at 26 February 2024 13:45:01, local time = UTC; creation times; faults
// on top), the library's encryption switch, and helpers that build and read line files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/CreationTimesEnv.h"
#include "platform/testing/FaultEnv.h"
#include "platform/testing/ManualClockEnv.h"
#include "storage/CLogStorage.h"
#include "support/TempDir.h"

namespace Pellix {

class StorageTest : public ::testing::Test {
  protected:
    StorageTest() {
        clock.SetLocalNow(2024, 2, 26, 13, 45, 1);
        context.env = &env;
        context.encrypt = &encrypt;
    }

    std::unique_ptr<CLogStorage> Make(const char* name = "orders", int keepDays = 7,
                                      uint64_t maxFileSizeMB = 100) {
        return std::make_unique<CLogStorage>(context, logDir.c_str(), name, keepDays,
                                             maxFileSizeMB);
    }

    // Moves the log folder to a fresh subfolder of the temporary folder, for one case of a
    // table.
    void FreshLogDir() {
        logDir = dir.Join("case" + std::to_string(++m_nCases));
        ASSERT_TRUE(env.CreateDir(logDir).ok());
    }

    std::string Path(const std::string& name) const { return logDir + env.PathSeparator() + name; }
    std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
    void Write(const std::string& name, const std::string& bytes) const {
        WriteFile(Path(name), bytes);
    }
    // The names in the log folder but the pending stores', which live there beside the files.
    std::vector<std::string> Names() const { return NamesButStores(logDir); }
    // The storage name sub + separator + name with each separator the platform takes ('/',
    // and '\' on Windows).
    std::vector<std::string> SubfolderNames(const std::string& sub, const std::string& name) const {
        std::vector<std::string> names = {sub + "/" + name};
        if (env.PathSeparator() != '/') names.push_back(sub + env.PathSeparator() + name);
        return names;
    }

    // Seconds since 1970 of a local time (local time is UTC here).
    int64_t Seconds(int year, int month, int day, int hour, int minute, int second) {
        int64_t seconds = 0;
        EXPECT_TRUE(
            env.FromLocal(MakeLocalTime(year, month, day, hour, minute, second), &seconds).ok());
        return seconds;
    }

    TempDir dir;
    std::string logDir = dir.path();
    ManualClockEnv clock;
    CreationTimesEnv times{&clock};
    FaultEnv env{&times};  // the storages' Env
    std::atomic<bool> encrypt{false};
    StorageContext context;

  private:
    int m_nCases = 0;
};

// A numbered record line as the logger writes it: tag, number, time of day, level, message.
inline std::string NumberedLine(int number, const std::string& message = "message",
                                const char* tag = "web") {
    std::string text(64 + message.size(), '\0');
    const int n = std::snprintf(&text[0], text.size(), "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n",
                                tag, number, 13, 45, 1, 250, "info", message.c_str());
    text.resize(static_cast<size_t>(n));
    return text;
}

// A record line without a number.
inline std::string PlainLine(const std::string& message = "message", const char* tag = "web") {
    std::string text(64 + message.size(), '\0');
    const int n = std::snprintf(&text[0], text.size(), "%-9s %02d:%02d:%02d.%03d  %-8s  %s\r\n",
                                tag, 13, 45, 1, 250, "info", message.c_str());
    text.resize(static_cast<size_t>(n));
    return text;
}

// Lines "<prefix> <i>\r\n" for i in [first, first + count).
inline std::vector<std::string> Lines(const std::string& prefix, int first, int count) {
    std::vector<std::string> lines;
    for (int i = first; i < first + count; ++i) {
        lines.push_back(prefix + " " + std::to_string(i) + "\r\n");
    }
    return lines;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line;
    return all;
}

inline void AppendAll(CLogStorage& storage, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) storage.QueueUndrawn(line);
}

}  // namespace Pellix
