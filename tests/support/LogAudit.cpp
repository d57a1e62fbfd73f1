// LogAudit: parsing of written files for whole-run checks.
#include "support/LogAudit.h"

#include <algorithm>
#include <cctype>

#include "format/FileNames.h"
#include "platform/Env.h"
#include "support/TempDir.h"

namespace Pellix {

namespace {

bool Digits(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

bool ParseNumberedRecord(const std::string& line, AuditRecord* record) {
    if (line.size() < 42 || line[9] != ' ' || line[17] != ' ') return false;
    // The number, right-aligned in 10..16.
    size_t first = 10;
    while (first < 17 && line[first] == ' ') ++first;
    if (first == 17 || !Digits(line, first, 17 - first)) return false;
    if (!Digits(line, 18, 2) || line[20] != ':' || !Digits(line, 21, 2) || line[23] != ':' ||
        !Digits(line, 24, 2) || line[26] != '.' || !Digits(line, 27, 3)) {
        return false;
    }
    if (line.compare(30, 2, "  ") != 0 || line.compare(40, 2, "  ") != 0) return false;
    record->tag = TrimRight(line.substr(0, 9));
    record->seqNo = std::stoi(line.substr(first, 17 - first));
    record->level = TrimRight(line.substr(32, 8));
    record->message = line.substr(42);
    return !record->tag.empty() && !record->level.empty();
}

std::vector<std::string> SplitLines(const std::string& bytes, std::string* unterminated) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = bytes.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
        lines.push_back(bytes.substr(begin, end - begin));
    }
    *unterminated = bytes.substr(begin);
    return lines;
}

std::map<std::string, std::vector<std::string>> LineFilesByDay(const std::string& dir,
                                                               const std::string& name,
                                                               bool encrypted) {
    const char separator = Env::Default()->PathSeparator();
    std::map<std::string, std::vector<std::string>> rolled;
    std::map<std::string, std::string> current;
    for (const std::string& entry : ListNames(dir)) {
        LineFileName parsed;
        if (!ParseLineFileName(entry, name, false, &parsed) || parsed.encrypted != encrypted) {
            continue;
        }
        const std::string day = parsed.stamp.substr(0, 8);
        if (parsed.rolledOver) {
            rolled[day].push_back(dir + separator + entry);
        } else {
            current[day] = dir + separator + entry;
        }
    }
    std::map<std::string, std::vector<std::string>> byDay;
    for (auto& entry : rolled) {
        std::sort(entry.second.begin(), entry.second.end());
        byDay[entry.first] = entry.second;
    }
    for (const auto& entry : current) byDay[entry.first].push_back(entry.second);
    return byDay;
}

std::map<std::string, std::map<int, std::string>> ContentFilesByDay(const std::string& dir,
                                                                    const std::string& name,
                                                                    bool encrypted) {
    const char separator = Env::Default()->PathSeparator();
    std::map<std::string, std::map<int, std::string>> byDay;
    for (const std::string& entry : ListNames(dir)) {
        if (entry.size() != name.size() + 8 || entry.compare(0, name.size(), name) != 0 ||
            !Digits(entry, name.size(), 8)) {
            continue;
        }
        const std::string day = entry.substr(name.size());
        const std::string folder = dir + separator + entry;
        for (const std::string& file : ListNames(folder)) {
            int index = 0;
            if (ParseContentFileName(file, day, encrypted, false, &index)) {
                byDay[day][index] = folder + separator + file;
            }
        }
    }
    return byDay;
}

SeriesReader::SeriesReader(bool encrypted) : m_Cipher(m_Engine), m_bEncrypted(encrypted) {
    if (encrypted) (void)m_Engine.AcquireContext();
}

namespace {

bool CutLineEnd(std::string* text) {
    if (text->size() < 2 || text->compare(text->size() - 2, 2, "\r\n") != 0) return false;
    text->resize(text->size() - 2);
    return true;
}

}  // namespace

bool SeriesReader::Line(const std::string& stored, std::string* line) const {
    if (!m_bEncrypted) {
        *line = stored;
        return true;
    }
    CString plain;
    if (m_Cipher.DecryptMessage(CString(stored), plain) != 1) return false;
    *line = plain.str();
    return CutLineEnd(line);
}

bool SeriesReader::Payload(const std::string& stored, std::string* payload) const {
    if (!m_bEncrypted) {
        *payload = stored;
        return true;
    }
    std::string cipherText = stored;
    if (!CutLineEnd(&cipherText)) return false;
    CString plain;
    if (m_Cipher.DecryptMessage(CString(cipherText), plain) != 1) return false;
    *payload = plain.str();
    return true;
}

}  // namespace Pellix
