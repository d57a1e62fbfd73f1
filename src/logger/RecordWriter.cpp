// RecordWriter: formatting, numbering, encryption and queuing of records.
#include "logger/RecordWriter.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "crypto/CMessageCipher.h"
#include "format/RecordLine.h"
#include "logger/FastFormat.h"
#include "platform/LocalClock.h"

namespace Pellix {

namespace {

// Room for the line of any formatted message with a tag of up to 200 characters.
constexpr size_t kStackLineBytes = 2048 + 256;
// Room for a formatted message and its terminating zero.
constexpr size_t kMessageRoom = sizeof(MessageBuffer::text);

// Prints a message from a format and its arguments at `text` (kMessageRoom bytes) and returns
// its length: at most 2048 characters, up to the first zero byte.
size_t PrintMessage(char* text, const char* format, va_list args) {
    {
        va_list fast;
        va_copy(fast, args);
        size_t length = 0;
        const bool printed = TryFastFormat(text, kMessageRoom, format, fast, &length);
        va_end(fast);
        if (printed) return length;
    }
    va_list again;
    va_copy(again, args);
    // On success the output is terminated, so the buffer needs no clearing beforehand.
    int written = std::vsnprintf(text, kMessageRoom, format, args);
    if (written < 0) {
        // A failed conversion leaves whatever it wrote into a cleared buffer.
        std::memset(text, 0, kMessageRoom);
        (void)std::vsnprintf(text, kMessageRoom, format, again);
    }
    va_end(again);
    return std::strlen(text);
}

}  // namespace

std::string_view FormatRecordMessage(MessageBuffer& buffer, const char* format, va_list args) {
    if (format == nullptr) return std::string_view();
    return std::string_view(buffer.text, PrintMessage(buffer.text, format, args));
}

namespace {

// Queues the finished `line` on `storage`, as its cipher text when `encrypt`. False when the
// line could not be kept; throws std::bad_alloc when there is no memory for a long line's
// cipher text.
bool QueueLine(const CPellixApp& app, CLogStorage& storage, bool encrypt, const char* line,
               size_t length, int seqNo, uint64_t order) {
    const Draw draw{seqNo, order};
    if (!encrypt) return storage.QueueDrawn(std::string_view(line, length), draw);
    // The cipher text goes on the stack, and on the heap for a longer line.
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
    if (cipherLength != 0)
        return storage.QueueDrawn(std::string_view(cipherText, cipherLength), draw);
    return storage.QueueDrawn(kEncryptFailureLine, draw);
}

// Formats the record's line (numbered or plain, encrypted when encryption is on) and queues it
// on `storage`. False when the line could not be kept; throws std::bad_alloc when there is no
// memory for the line itself.
bool QueueRecordLine(const CPellixApp& app, CLogStorage& storage, const CString& tag,
                     std::string_view levelName, std::string_view message, int seqNo,
                     uint64_t order, const LocalTime& now) {
    // The line is formatted on the stack; only a longer one (a long tag or a long message of
    // the string forms) takes the heap.
    char stackLine[kStackLineBytes];
    std::string heapLine;
    const bool encrypt = app.IsEncrypt();
    const bool numbered = IsNumberedSeries(encrypt, app.IsSerial());
    const auto format = [&](char* out, size_t room) {
        return numbered ? FormatNumberedLine(out, room, tag.str(), seqNo, now, levelName, message)
                        : FormatPlainLine(out, room, tag.str(), now, levelName, message);
    };
    const char* line = stackLine;
    const size_t length = format(stackLine, sizeof stackLine);
    if (length > sizeof stackLine) {
        heapLine.resize(length);
        (void)format(&heapLine[0], length);
        line = heapLine.data();
    }
    return QueueLine(app, storage, encrypt, line, length, seqNo, order);
}

// The line of a printf-form record, written where the storage queues it: the head, the
// message printed straight after it and the line end; with encryption on, the cipher text of
// that line. Declines a head too long for a line of kStackLineBytes, leaving the arguments
// unread. Sets *messageBytes to the message's length once it is printed.
class PrintedLine final : public LineSource {
  public:
    PrintedLine(const CPellixApp& app, const CString& tag, std::string_view levelName,
                const char* format, va_list args, int seqNo, const LocalTime& now,
                size_t* messageBytes)
        : m_App(app),
          m_Tag(tag),
          m_LevelName(levelName),
          m_pFormat(format),
          m_nSeqNo(seqNo),
          m_Now(now),
          m_pMessageBytes(messageBytes),
          m_bEncrypt(app.IsEncrypt()),
          m_bNumbered(IsNumberedSeries(m_bEncrypt, app.IsSerial())) {
        va_copy(m_Args, args);
    }
    ~PrintedLine() { va_end(m_Args); }
    PrintedLine(const PrintedLine&) = delete;
    PrintedLine& operator=(const PrintedLine&) = delete;

    // The room the line may take.
    size_t Room() const { return m_bEncrypt ? CipherTextLength(kStackLineBytes) : kStackLineBytes; }

    size_t WriteInto(char* out, size_t room) const override {
        if (!m_bEncrypt) return Print(out, room);
        char line[kStackLineBytes];
        const size_t length = Print(line, sizeof line);
        if (length == kDeclined) return kDeclined;
        const CMessageCipher* const cipher = m_App.Cipher();
        const size_t cipherLength =
            cipher != nullptr ? cipher->EncryptLine(line, length, out, room) : 0;
        if (cipherLength != 0) return cipherLength;
        std::copy(kEncryptFailureLine.begin(), kEncryptFailureLine.end(), out);
        return kEncryptFailureLine.size();
    }

    // The plain line at `out`, into at most `room` bytes; kDeclined for a head too long for a
    // message of 2048 characters after it in `room`.
    size_t Print(char* out, size_t room) const {
        const size_t head =
            m_bNumbered ? FormatNumberedHead(out, room, m_Tag.str(), m_nSeqNo, m_Now, m_LevelName)
                        : FormatPlainHead(out, room, m_Tag.str(), m_Now, m_LevelName);
        if (head + kMessageRoom + kLineEnd.size() > room) return kDeclined;
        const size_t message =
            m_pFormat != nullptr ? PrintMessage(out + head, m_pFormat, m_Args) : 0;
        *m_pMessageBytes = message;
        char* const end = std::copy(kLineEnd.begin(), kLineEnd.end(), out + head + message);
        return static_cast<size_t>(end - out);
    }

  private:
    const CPellixApp& m_App;
    const CString& m_Tag;
    const std::string_view m_LevelName;
    const char* const m_pFormat;
    const int m_nSeqNo;
    const LocalTime& m_Now;
    size_t* const m_pMessageBytes;
    const bool m_bEncrypt;
    const bool m_bNumbered;
    // Read once, by the print; a copy, so that the caller's stay unread when the line declines.
    mutable va_list m_Args;
};

// QueueRecordLine of a message printed from `format` and `args`, printed straight into the
// storage's block after its head. Sets *messageBytes to the message's length.
bool QueueFormattedRecordLine(const CPellixApp& app, CLogStorage& storage, const CString& tag,
                              std::string_view levelName, const char* format, va_list args,
                              int seqNo, uint64_t order, const LocalTime& now,
                              size_t* messageBytes) {
    const PrintedLine printed(app, tag, levelName, format, args, seqNo, now, messageBytes);
    if (storage.QueueDrawnInPlace(printed, printed.Room(), Draw{seqNo, order})) return true;
    // No block had room for it (the memory left is short), or the head is too long: the line
    // is made on the stack, or with a long head the message first, and then copied. Either way
    // nothing has read the arguments yet.
    char line[kStackLineBytes];
    const size_t length = printed.Print(line, sizeof line);
    if (length == LineSource::kDeclined) {
        MessageBuffer buffer;
        const std::string_view message = FormatRecordMessage(buffer, format, args);
        *messageBytes = message.size();
        return QueueRecordLine(app, storage, tag, levelName, message, seqNo, order, now);
    }
    return QueueLine(app, storage, app.IsEncrypt(), line, length, seqNo, order);
}

// Draws the record's number on the storage `storageName` and queues its line through
// `queueLine(storage, seqNo, order, now, &messageBytes)`. A line that could not be kept (a
// message too large for the memory left) is replaced by one saying so, under the record's
// number; when not even that fits, the next report of lost lines counts it.
template <typename QueueLineOf>
int WriteRecordThrough(CPellixApp& app, const std::string& storageName, const CString& tag,
                       long level, std::string_view levelName, const QueueLineOf& queueLine) {
    // The storage stays valid while the record is made, also should PellixFini run meanwhile.
    const InFlightCalls::Scope inCall(app.Calls());
    CLogStorage* const storage = app.FindStorage(storageName);
    if (storage == nullptr) return 0;

    // One reading of the clock serves both the counter's day and the line's time.
    const LocalTime now = NowLocal(*app.env());
    const Draw draw = storage->NextDraw(DayNumber(now));
    const int seqNo = draw.seqNo;
    const uint64_t order = draw.order;
    size_t messageBytes = 0;
    bool queued = false;
    try {
        queued = queueLine(*storage, seqNo, order, now, &messageBytes);
    } catch (const std::bad_alloc&) {
        queued = false;
    }
    if (!queued) {
        char note[96];
        char* end = std::copy(kMessageLostBefore.begin(), kMessageLostBefore.end(), note);
        end = std::to_chars(end, note + sizeof note, messageBytes).ptr;
        end = std::copy(kMessageLostAfter.begin(), kMessageLostAfter.end(), end);
        const std::string_view text(note, static_cast<size_t>(end - note));
        try {
            queued = QueueRecordLine(app, *storage, tag, levelName, text, seqNo, order, now);
        } catch (const std::bad_alloc&) {
            queued = false;
        }
        if (!queued) storage->CountLost(seqNo);
    }
    if ((level & app.FlushLevels()) != 0) (void)app.WakeTimer();
    return seqNo;
}

}  // namespace

int WriteRecord(CPellixApp& app, const std::string& storageName, const CString& tag, long level,
                std::string_view levelName, std::string_view message) {
    return WriteRecordThrough(app, storageName, tag, level, levelName,
                              [&](CLogStorage& storage, int seqNo, uint64_t order,
                                  const LocalTime& now, size_t* messageBytes) {
                                  *messageBytes = message.size();
                                  return QueueRecordLine(app, storage, tag, levelName, message,
                                                         seqNo, order, now);
                              });
}

int WriteFormattedRecord(CPellixApp& app, const std::string& storageName, const CString& tag,
                         long level, std::string_view levelName, const char* format, va_list args) {
    return WriteRecordThrough(app, storageName, tag, level, levelName,
                              [&](CLogStorage& storage, int seqNo, uint64_t order,
                                  const LocalTime& now, size_t* messageBytes) {
                                  return QueueFormattedRecordLine(app, storage, tag, levelName,
                                                                  format, args, seqNo, order, now,
                                                                  messageBytes);
                              });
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
    const InFlightCalls::Scope inCall(app.Calls());
    CLogStorage* const storage = app.FindStorage(storageName);
    if (storage == nullptr) return;
    CString record;
    try {
        record = BuildContentRecord(app, content);
    } catch (const std::bad_alloc&) {
        // A payload too large for the memory left: reported among the lost content records.
        storage->CountLostContent(index);
        return;
    }
    storage->AppendContent(index, record, true);
}

int DrawSeqNo(CPellixApp& app, const std::string& storageName, bool increment) {
    const InFlightCalls::Scope inCall(app.Calls());
    CLogStorage* const storage = app.FindStorage(storageName);
    if (storage == nullptr) return 0;
    return storage->NextSeqNo(increment, DayNumber(NowLocal(*app.env())));
}

}  // namespace Pellix
