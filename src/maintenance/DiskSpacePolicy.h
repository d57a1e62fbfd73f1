// DiskSpacePolicy: when the log directory's volume counts as short of space, and how the
// effective retention window follows that.
//
// Space is short when the free-space query fails, when the volume's free bytes are at most
// 512 MiB, or when the entries directly in the log directory add up to 3 GiB or more. While
// space is short the window shrinks by one day per pass (not below 0); on the first pass that is
// not short it returns to the configured value in one step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "storage/FolderListings.h"

namespace Pellix {

constexpr uint64_t kMebibyte = 1048576;
constexpr uint64_t kShortFreeMebibytes = 512;  // at most this much free is short
constexpr uint64_t kLargeDirMebibytes = 3072;  // a directory this large or larger is short

// True when the free-space answer means short space: the query failed, or the free mebibytes
// (rounded down) are at most 512.
bool FreeSpaceIsShort(bool queryOk, uint64_t freeBytes);

// True when the top-level entries of the log directory, in whole mebibytes, reach 3 GiB.
bool DirectoryIsTooLarge(uint64_t directoryBytes);

// The sum of the sizes of the entries of one listing, folders not descended into.
uint64_t TopLevelBytes(const std::vector<DirEntry>& entries);

// Asks `env` about the volume holding `dir` and, when its free space is not short, takes the
// entries directly in `dir` from the pass's `listings` (a listing that fails counts as an
// empty directory).
bool DiskSpaceIsShort(Env* env, const std::string& dir, FolderListings* listings);

// The effective window after one pass: one day less when short (never below 0), the configured
// value otherwise.
int NextKeepDays(bool spaceShort, int currentDays, int configuredDays);

}  // namespace Pellix
