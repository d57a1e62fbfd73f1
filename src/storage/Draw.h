// Draw: what a record takes from its storage's counter, its number and its draw order.
#pragma once

#include <cstdint>

namespace Pellix {

struct Draw {
    int seqNo = 0;  // the day's sequence number (numbers are 32 bits, and wrap)
    // The draw's place among all draws of the storage: a packed day and counter that grows
    // with every draw, across midnight too, except where the numbers wrap (DrawnBefore).
    uint64_t order = 0;
};

// An order's day lies above this many bits of count; the count has one bit more than a
// number needs (CLogStorage's counter).
constexpr int kDrawCounterBits = 33;

// Whether draw order `a` (its flags masked off) was drawn before `b`. Orders of different days
// compare by day. Within a day they compare by their numbers as serial numbers, since the
// count falls back by 2^32 where its numbers wrap: that holds for draws fewer than 2^31 apart,
// which the bound on a storage's pending lines keeps far from. An order with every bit of its
// day set (a walk's end) comes after every other.
inline bool DrawnBefore(uint64_t a, uint64_t b) {
    const uint64_t dayA = a >> kDrawCounterBits;
    const uint64_t dayB = b >> kDrawCounterBits;
    const bool numberBefore =
        static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) < 0;
    return dayA < dayB || (dayA == dayB && numberBefore);
}

}  // namespace Pellix
