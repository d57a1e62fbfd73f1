// CivilTime: conversion between seconds since 1970 and calendar fields in plain arithmetic
// (proleptic Gregorian calendar, no time zones), the same on every platform.
#pragma once

#include <cstdint>

#include "platform/Env.h"

namespace Pellix {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a calendar date; month 1..12, day any value (day 0 is the last day
// of the month before, day 32 of January is February 1).
int64_t DaysFromCivil(int64_t year, int month, int64_t day);

// The local time of `seconds` at a fixed `utcOffset` (seconds east of UTC); isDst 0,
// millisecond 0. False when the year does not fit (|seconds| beyond about 3 million years).
bool CivilFromSeconds(int64_t seconds, int64_t utcOffset, LocalTime* local);

// The moment of `local` at a fixed `utcOffset`, normalising out-of-range fields as mktime
// does; isDst is ignored.
int64_t SecondsFromCivil(const LocalTime& local, int64_t utcOffset);

}  // namespace Pellix
