// RecordWriter: the path of one record from a handle to its storage's queue.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include <pellix/CString.h>

#include "frame/CPellixApp.h"

namespace Pellix {

// The text that takes the place of a content record's cipher text when its encryption failed.
constexpr const char* kContentEncryptFailure = "Encrypt Fail!               ";
// The message of a record whose own message was too large for the memory left:
// "message of <its size in bytes> bytes lost: out of memory".
constexpr std::string_view kMessageLostBefore = "message of ";
constexpr std::string_view kMessageLostAfter = " bytes lost: out of memory";

// Room for a formatted message: 2048 characters and the terminating zero.
struct MessageBuffer {
    char text[2049];
};

// Formats a message from a format and its arguments into at most 2048 characters of `buffer`
// and returns it (up to its first zero byte); empty for a null format.
std::string_view FormatRecordMessage(MessageBuffer& buffer, const char* format, va_list args);

// Writes one record at `level` on the storage `storageName`: draws its sequence number, formats
// the line at the moment of the call (numbered when encryption or numbering is on, else plain),
// encrypts it when encryption is on and queues it; a level among the flush levels then wakes
// the timer. A message too large for the memory left gives a line saying so
// (kMessageLostBefore...) under the record's number. Returns the number drawn; 0, and nothing
// queued, when no storage of that name is registered.
int WriteRecord(CPellixApp& app, const std::string& storageName, const CString& tag, long level,
                std::string_view levelName, std::string_view message);

// WriteRecord of the message that `format` and `args` make (as FormatRecordMessage), printed
// straight into the record's line. Reads `args` once, and not at all when no storage of that
// name is registered.
int WriteFormattedRecord(CPellixApp& app, const std::string& storageName, const CString& tag,
                         long level, std::string_view levelName, const char* format, va_list args);

// The content record for `content`: the text itself, or with encryption on its cipher text
// (or the failure text) followed by a line end.
CString BuildContentRecord(const CPellixApp& app, const char* content);

// Writes `content` as the content record of record `index` on `storageName` at once; dropped
// when no such storage is registered. One too large for the memory left is counted among the
// storage's lost content records.
void WriteContentRecord(CPellixApp& app, const std::string& storageName, const char* content,
                        int index);

// The storage's counter after its day check, first advanced when `increment`; 0 when no
// storage of that name is registered.
int DrawSeqNo(CPellixApp& app, const std::string& storageName, bool increment);

}  // namespace Pellix
