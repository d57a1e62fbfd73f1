// The record every benchmark writes, and the sizes of a run.
//
// Every logger writes the same record: the tag "orders" and the message
// "order %d filled at %.2f for account %s" with a 7-digit order, a 9-character price and a
// 15-character account, 61 bytes. As a numbered line of Pellix that is 105 bytes. The burst
// cases also write a longer record, the same message with a note, that makes a 200-byte line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Pellix::Bench {

inline constexpr const char* kTag = "orders";
inline constexpr const char* kFormat = "order %d filled at %.2f for account %s";
inline constexpr size_t kNumberedLineBytes = 105;
// The longer record: kFormat, then " note " and kLongNote.
inline constexpr const char* kLongFormat = "order %d filled at %.2f for account %s note %s";
extern const char* const kLongNote;
inline constexpr size_t kLongNumberedLineBytes = 200;
// Every record's message holds this; nothing else a logger writes does.
inline constexpr const char* kRecordMarker = " filled at ";
inline constexpr const char* kPassPhrase = "6f1c2a3e-8b4d-4e5f-9a0b-1c2d3e4f5a6b";

// The fields of record i; the account text lives as long as the process.
struct Record {
    int order;
    double price;
    const char* account;
};
Record MakeRecord(uint64_t i);

// The numbered line of record i with sequence number seq, formatted the way the library
// defines it (for the raw floors and for checking the record's size); with `longNote` the
// longer record's.
std::string NumberedLine(uint64_t i, int seq, bool longNote = false);

// Sizes of a run: the full sizes, or a small fraction of them for a smoke run.
struct Scale {
    uint64_t records;          // records of a writer run (all threads together)
    uint64_t slowPeerRecords;  // the same for the peers that are ten times slower or more
    uint64_t queuedLines;      // lines that wait for the flush-alone case
    uint64_t burstRecords;     // records of a burst
    double overloadSeconds;    // how long writers outpace the slowed disk
    int storages;              // storages of the many-storages case
    int storageRounds;         // its appending passes with a line in every storage
    uint64_t contentCalls;     // Content calls per run
    uint64_t busyBytes;        // bytes of the bulk flush in the latency case
    double idleSeconds;        // length of the idle latency window
    int restartFiles;          // day files bound per size in the restart case
    uint64_t restartMaxBytes;  // the largest day file of the restart case
};
void SetQuick(bool quick);
const Scale& CurrentScale();

// "2,000,000"
std::string Thousands(uint64_t n);

}  // namespace Pellix::Bench
