// RecordWriter: formatting, numbering, encryption and queuing of records.
#include "logger/RecordWriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "crypto/CMessageCipher.h"
#include "format/RecordLine.h"
#include "logger/FastFormat.h"
#include "platform/LocalClock.h"

namespace Pellix {

namespace {

// Room for the line of any formatted message with a tag of up to 200 characters.
constexpr size_t kStackLineBytes = 2048 + 256;

}  // namespace

std::string_view FormatRecordMessage(MessageBuffer& buffer, const char* format, va_list args) {
    if (format == nullptr) return std::string_view();
    char* const text = buffer.text;
    {
        va_list fast;
        va_copy(fast, args);
        size_t length = 0;
        const bool printed = TryFastFormat(text, sizeof buffer.text, format, fast, &length);
        va_end(fast);
        if (printed) return std::string_view(text, length);
    }
    va_list again;
    va_copy(again, args);
    // On success the output is terminated, so the buffer needs no clearing beforehand.
    int written = std::vsnprintf(text, sizeof buffer.text, format, args);
    if (written < 0) {
        // A failed conversion leaves whatever it wrote into a cleared buffer.
        std::memset(text, 0, sizeof buffer.text);
        (void)std::vsnprintf(text, sizeof buffer.text, format, again);
    }
    va_end(again);
    return std::string_view(text, std::strlen(text));
}

int WriteRecord(CPellixApp& app, const std::string& storageName, const CString& tag, long level,
                const CString& levelName, std::string_view message) {
    CLogStorage* const storage = app.FindStorage(storageName);
    if (storage == nullptr) return 0;

    // One reading of the clock serves both the counter's day and the line's time.
    const LocalTime now = NowLocal(*app.env());
    uint64_t order = 0;
    const int seqNo = storage->NextSeqNo(true, DayNumber(now), &order);

    // The line is formatted on the stack; only a longer one (a long tag or a long message of
    // the string forms) takes the heap.
    char stackLine[kStackLineBytes];
    std::string heapLine;
    const bool encrypt = app.IsEncrypt();
    const bool numbered = IsNumberedSeries(encrypt, app.IsSerial());
    const auto format = [&](char* out, size_t room) {
        return numbered
                   ? FormatNumberedLine(out, room, tag.str(), seqNo, now, levelName.str(), message)
                   : FormatPlainLine(out, room, tag.str(), now, levelName.str(), message);
    };
    const char* line = stackLine;
    const size_t length = format(stackLine, sizeof stackLine);
    if (length > sizeof stackLine) {
        heapLine.resize(length);
        (void)format(&heapLine[0], length);
        line = heapLine.data();
    }
    if (encrypt) {
        // The cipher text goes on the stack beside the line, and the heap with a longer line.
        char stackCipher[CipherTextLength(kStackLineBytes)];
        std::string heapCipher;
        char* cipherText = stackCipher;
        const size_t room = CipherTextLength(length);
        if (room > sizeof stackCipher) {
            heapCipher.resize(room);
            cipherText = &heapCipher[0];
        }
        const CMessageCipher* const cipher = app.Cipher();
        const size_t cipherLength =
            cipher != nullptr ? cipher->EncryptLine(line, length, cipherText, room) : 0;
        if (cipherLength != 0) {
            storage->Append(cipherText, cipherLength, seqNo, order);
        } else {
            storage->Append(kEncryptFailureLine.data(), kEncryptFailureLine.size(), seqNo, order);
        }
    } else {
        storage->Append(line, length, seqNo, order);
    }
    if ((level & app.FlushLevels()) != 0) (void)app.WakeTimer();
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
