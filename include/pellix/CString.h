// Pellix::CString: the narrow string of the Pellix interface.
//
// A small value type over std::string with the members the interface and its users need.
// It is header-only, so a host and the library each compile the same inline code. Visible as
// ::CString as well unless the host defines PELLIX_NO_GLOBAL_CSTRING before including it.
#pragma once

#include <cstring>
#include <string>
#include <utility>

namespace Pellix {

class CString {
  public:
    CString() = default;
    CString(const char* s) : m_s(s ? s : "") {}  // NOLINT: implicit, as the interface expects
    CString(const char* s, int length)
        : m_s(s ? s : "", s && length > 0 ? static_cast<size_t>(length) : 0) {}
    CString(const std::string& s) : m_s(s) {}        // NOLINT
    CString(std::string&& s) : m_s(std::move(s)) {}  // NOLINT

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    const char* GetString() const { return m_s.c_str(); }
    operator const char*() const { return m_s.c_str(); }  // NOLINT
    const std::string& str() const { return m_s; }
    std::string& str() { return m_s; }

    char GetAt(int i) const { return m_s[static_cast<size_t>(i)]; }
    char operator[](int i) const { return m_s[static_cast<size_t>(i)]; }

    CString& operator=(const char* s) {
        m_s.assign(s ? s : "");
        return *this;
    }
    CString& operator+=(const CString& s) {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(const char* s) {
        if (s) m_s += s;
        return *this;
    }
    CString& operator+=(char c) {
        m_s += c;
        return *this;
    }

    // Substrings clamp their bounds the way MFC's do.
    CString Mid(int first, int count) const {
        if (first < 0) first = 0;
        if (count < 0) count = 0;
        if (first >= GetLength()) return CString();
        return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
    }
    CString Mid(int first) const { return Mid(first, GetLength()); }
    CString Left(int count) const { return Mid(0, count); }
    CString Right(int count) const {
        if (count < 0) count = 0;
        if (count > GetLength()) count = GetLength();
        return Mid(GetLength() - count, count);
    }
    int Find(char c) const { return ToIndex(m_s.find(c)); }
    int Find(const char* s) const { return s ? ToIndex(m_s.find(s)) : -1; }
    int ReverseFind(char c) const { return ToIndex(m_s.rfind(c)); }
    CString& MakeReverse() {
        m_s.assign(m_s.rbegin(), m_s.rend());
        return *this;
    }
    int Compare(const char* s) const { return std::strcmp(m_s.c_str(), s ? s : ""); }

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
    friend bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return a.m_s != b.m_s; }
    friend bool operator!=(const CString& a, const char* b) { return a.Compare(b) != 0; }
    friend bool operator!=(const char* a, const CString& b) { return b.Compare(a) != 0; }
    friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString& a, const char* b) { return CString(a) += b; }
    friend CString operator+(const char* a, const CString& b) { return CString(a) += b; }

  private:
    static int ToIndex(size_t pos) { return pos == std::string::npos ? -1 : static_cast<int>(pos); }

    std::string m_s;
};

}  // namespace Pellix

#ifndef PELLIX_NO_GLOBAL_CSTRING
using Pellix::CString;
#endif
