// The record line a storage writes of its own when it had to drop pending lines or content
// records.
//
// Tag: the storage's name after its last path separator, cut to 9 characters so the columns
// that sequence-number recovery reads stay in place. Level "crit". Message:
//   "<n> lines lost while the log could not be written, numbers <low> to <high>"
//   "<n> content records lost while their files could not be written, numbers <low> to <high>"
// (the numbers of a content record are those of its record line) or, when none of the lost
// carried a number, "..., numbers unknown". It draws a number like any record and takes the
// form of the series: numbered when numbering or encryption is on, else plain; encrypted when
// encryption is on.
#include <cstdio>
#include <string>

#include "crypto/CMessageCipher.h"
#include "storage/CLogStorage.h"

namespace Pellix {

namespace {

constexpr size_t kTagWidth = 9;
constexpr const char* kGapLevel = "crit";
constexpr const char* kGapEncryptFailure = "Hash Fail!\r\n";

std::string GapMessage(const DroppedLines& lost, const char* what) {
    std::string message = std::to_string(lost.lines) + what + ", numbers ";
    if (lost.highSeqNo > 0) {
        message += std::to_string(lost.lowSeqNo) + " to " + std::to_string(lost.highSeqNo);
    } else {
        message += "unknown";
    }
    return message;
}

}  // namespace

std::string CLogStorage::GapLine(const DroppedLines& lost, GapOf kind, int* seqNo) {
    std::string tag = m_sName.str();
    const size_t separator = tag.find_last_of(env().PathSeparator());
    if (separator != std::string::npos) tag.erase(0, separator + 1);
    if (tag.size() > kTagWidth) tag.resize(kTagWidth);

    Status status;
    const LocalTime now = NowLocal(env(), &status);
    *seqNo = NextSeqNo(true, status.ok() ? DayNumber(now) : 0);
    const std::string message =
        GapMessage(lost, kind == GapOf::kLines
                             ? " lines lost while the log could not be written"
                             : " content records lost while their files could not be written");
    const bool encrypt = Encrypting();
    const bool numbered = encrypt || (m_Context.serial != nullptr &&
                                      m_Context.serial->load(std::memory_order_relaxed));

    std::string line(64 + tag.size() + message.size(), '\0');
    int n = 0;
    if (numbered) {
        n = std::snprintf(&line[0], line.size(), "%-9s %7d %02d:%02d:%02d.%03d  %-8s  %s\r\n",
                          tag.c_str(), *seqNo, now.hour, now.minute, now.second, now.millisecond,
                          kGapLevel, message.c_str());
    } else {
        n = std::snprintf(&line[0], line.size(), "%-9s %02d:%02d:%02d.%03d  %-8s  %s\r\n",
                          tag.c_str(), now.hour, now.minute, now.second, now.millisecond, kGapLevel,
                          message.c_str());
    }
    line.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (!encrypt) return line;
    CString cipherText;
    if (m_Context.cipher != nullptr &&
        m_Context.cipher->EncryptMessage(CString(line), cipherText) == 1) {
        return cipherText.str();
    }
    return kGapEncryptFailure;
}

}  // namespace Pellix
