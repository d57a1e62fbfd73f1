// Draw: what a record takes from its storage's counter, its number and its draw order.
#pragma once

#include <cstdint>

namespace Pellix {

struct Draw {
    int seqNo = 0;  // the day's sequence number (numbers are 32 bits, and wrap)
    // The draw's place among all draws of the storage: a packed day and counter that grows
    // with every draw, across midnight too.
    uint64_t order = 0;
};

}  // namespace Pellix
