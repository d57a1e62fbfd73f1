// The record every benchmark writes, and the sizes of a run.
//
// Every logger writes the same record: the tag "orders" and the message
// "order %d filled at %.2f for account %s" with a 7-digit order, a 9-character price and a
// 15-character account, 61 bytes. As a numbered line of Pellix that is 105 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Pellix::Bench {

inline constexpr const char* kTag = "orders";
inline constexpr const char* kFormat = "order %d filled at %.2f for account %s";
inline constexpr size_t kNumberedLineBytes = 105;
inline constexpr const char* kPassPhrase = "6f1c2a3e-8b4d-4e5f-9a0b-1c2d3e4f5a6b";

// The fields of record i; the account text lives as long as the process.
struct Record {
    int order;
    double price;
    const char* account;
};
Record MakeRecord(uint64_t i);

// The numbered line of record i with sequence number seq, formatted the way the library
// defines it (for the raw floor and for checking the record's size).
std::string NumberedLine(uint64_t i, int seq);

// Sizes of a run: the full sizes, or a small fraction of them for a smoke run.
struct Scale {
    uint64_t records;          // records of a writer run (all threads together)
    uint64_t queuedLines;      // lines that wait for the flush-alone and memory cases
    uint64_t contentCalls;     // Content calls per run
    uint64_t busyBytes;        // bytes of the bulk flush in the latency case
    double idleSeconds;        // length of the idle latency window
    int restartFiles;          // day files bound per size in the restart case
    uint64_t restartMaxBytes;  // the largest day file of the restart case
};
// Records of a writer run with `threads` threads. Runs with 4 threads measure only the caller
// cost, with a quarter of the records, to keep a run within minutes.
uint64_t WriterRecords(int threads);
void SetQuick(bool quick);
bool IsQuick();
const Scale& CurrentScale();

}  // namespace Pellix::Bench
