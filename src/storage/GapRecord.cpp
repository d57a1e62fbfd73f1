// The record lines a storage writes of its own: when it had to drop pending lines, and when its
// lines had to wait on the heap.
//
// Tag: the storage's name after its last path separator, cut to the tag field's 9 characters.
// Messages:
//   crit  "<n> lines lost while the log could not be written, numbers <low> to <high>"
//   crit  "<n> content records lost while their files could not be written, numbers <low> to
//          <high>" (the numbers of a content record are those of its record line)
//         (or, when none of the lost carried a number, "..., numbers unknown")
//   warn  "pending lines held in memory only, the pending store in the log folder could not be
//          made or grown: a crash now loses them"
// Each draws a number like any record and takes the form of the series: numbered when
// numbering or encryption is on, else plain; encrypted when encryption is on.
#include <string>

#include "crypto/CMessageCipher.h"
#include "format/RecordLine.h"
#include "storage/CLogStorage.h"

namespace Pellix {

namespace {

std::string GapMessage(const DroppedLines& lost, const char* what) {
    std::string message = std::to_string(lost.lines) + what + ", numbers ";
    if (lost.highSeqNo > 0) {
        message += std::to_string(lost.lowSeqNo) + " to " + std::to_string(lost.highSeqNo);
    } else {
        message += "unknown";
    }
    return message;
}

constexpr const char* kHeapNotice =
    "pending lines held in memory only, the pending store in the log folder could not be made "
    "or grown: a crash now loses them";

}  // namespace

std::string CLogStorage::OwnRecordLine(const std::string& levelName, const std::string& message,
                                       int* seqNo) {
    std::string tag = m_Place.Prefix().base;
    if (tag.size() > kTagWidth) tag.resize(kTagWidth);

    Status status;
    const LocalTime now = NowLocal(env(), &status);
    *seqNo = NextSeqNo(true, status.ok() ? DayNumber(now) : 0);
    const bool encrypt = Encrypting();
    const bool serial = m_pSerial != nullptr && m_pSerial->load(std::memory_order_relaxed);

    std::string line;
    if (IsNumberedSeries(encrypt, serial)) {
        AppendNumberedLine(line, tag, *seqNo, now, levelName, message);
    } else {
        AppendPlainLine(line, tag, now, levelName, message);
    }
    if (!encrypt) return line;
    CString cipherText;
    if (m_pCipher != nullptr && m_pCipher->EncryptMessage(CString(line), cipherText) == 1) {
        return cipherText.str();
    }
    return std::string(kEncryptFailureLine);
}

std::string CLogStorage::GapLine(const DroppedLines& lost, GapOf kind, int* seqNo) {
    const char* const what = kind == GapOf::kLines
                                 ? " lines lost while the log could not be written"
                                 : " content records lost while their files could not be written";
    return OwnRecordLine(kLevelCritical, GapMessage(lost, what), seqNo);
}

std::string CLogStorage::HeapNoticeLine(int* seqNo) {
    return OwnRecordLine(kLevelWarning, kHeapNotice, seqNo);
}

}  // namespace Pellix
