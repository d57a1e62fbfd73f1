// RecordWriter: formatting, numbering, encryption and queuing of records.
#include "logger/RecordWriter.h"

#include <cstdarg>
#include <cstdio>

#include "crypto/CMessageCipher.h"
#include "logger/RecordLine.h"
#include "platform/LocalClock.h"

namespace Pellix {

namespace {

constexpr size_t kMessageCapacity = 2048;

}  // namespace

std::string FormatRecordMessage(const char* format, va_list args) {
    if (format == nullptr) return std::string();
    char buffer[kMessageCapacity + 1] = {};
    (void)std::vsnprintf(buffer, sizeof buffer, format, args);
    return std::string(buffer);
}

int WriteRecord(CPellixApp& app, const std::string& storageName, const CString& tag,
                const CString& levelName, std::string_view message) {
    CLogStorage* const storage = app.FindStorage(storageName);
    if (storage == nullptr) return 0;

    // One reading of the clock serves both the counter's day and the line's time.
    const LocalTime now = NowLocal(*app.env());
    const int seqNo = storage->NextSeqNo(true, DayNumber(now));

    std::string line;
    const bool encrypt = app.IsEncrypt();
    if (encrypt || app.IsSerial()) {
        AppendNumberedLine(line, tag.str(), seqNo, now, levelName.str(), message);
    } else {
        AppendPlainLine(line, tag.str(), now, levelName.str(), message);
    }
    if (encrypt) {
        const CMessageCipher* const cipher = app.Cipher();
        CString cipherText;
        if (cipher != nullptr &&
            cipher->EncryptMessage(CString(std::move(line)), cipherText) == 1) {
            storage->Append(cipherText);
        } else {
            storage->Append(kLineEncryptFailure,
                            std::char_traits<char>::length(kLineEncryptFailure));
        }
    } else {
        storage->Append(line.data(), line.size());
    }
    return seqNo;
}

CString BuildContentRecord(const CPellixApp& app, const char* content) {
    const CString plain(content);
    if (!app.IsEncrypt()) return plain;
    const CMessageCipher* const cipher = app.Cipher();
    CString record;
    if (cipher == nullptr || cipher->EncryptMessage(plain, record) != 1) {
        record = kContentEncryptFailure;
    }
    record += "\r\n";
    return record;
}

void WriteContentRecord(CPellixApp& app, const std::string& storageName, const char* content,
                        int index) {
    const CString record = BuildContentRecord(app, content);
    CLogStorage* const storage = app.FindStorage(storageName);
    if (storage == nullptr) return;
    storage->AppendContent(index, record, true);
}

int DrawSeqNo(CPellixApp& app, const std::string& storageName, bool increment) {
    CLogStorage* const storage = app.FindStorage(storageName);
    if (storage == nullptr) return 0;
    return storage->NextSeqNo(increment, DayNumber(NowLocal(*app.env())));
}

}  // namespace Pellix
