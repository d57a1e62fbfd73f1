// Win32TempDir: a fresh folder under the Windows temp folder for one test, removed with all
// its content afterwards (a link to a folder itself, never what lies behind it), and small
// file helpers on raw Win32 handles.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Env.h"
#include "platform/win32/WindowsInclude.h"
#include "support/FreshFolder.h"

namespace Pellix {

class Win32TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::error_code error;
        m_sDir = MakeFreshFolder("pellix-win32", error).string();
        ASSERT_FALSE(m_sDir.empty()) << error.message();
    }

    void TearDown() override {
        if (!m_sDir.empty()) RemoveTree(m_sDir);
    }

    Env* env() { return Env::Default(); }
    std::string Path(const std::string& name) const { return m_sDir + "\\" + name; }

    // The whole content of a file, read through a handle that shares everything.
    static std::string ReadAll(const std::string& path) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "<cannot open>";
        std::string text;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            text.append(buffer, got);
        }
        CloseHandle(h);
        return text;
    }

    static void WriteAll(const std::string& path, const std::string& text) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
        ASSERT_EQ(written, text.size());
        CloseHandle(h);
    }

    std::string m_sDir;

  private:
    void RemoveTree(const std::string& dir) {
        std::vector<DirEntry> entries;
        if (!env()->ListDir(dir, &entries).ok()) return;
        for (const DirEntry& entry : entries) {
            const std::string path = dir + "\\" + entry.name;
            if (entry.isDirectory && !entry.isLink) {
                RemoveTree(path);
            } else if (entry.isDirectory) {
                (void)env()->RemoveDir(path);  // a link to a folder, never what lies behind it
            } else {
                (void)env()->RemoveFile(path);
            }
        }
        (void)env()->RemoveDir(dir);
    }
};

}  // namespace Pellix
