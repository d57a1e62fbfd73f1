// DroppedLines: lines a storage dropped and has not yet reported: how many, and the lowest and
// highest number among them.
#pragma once

#include <algorithm>
#include <cstddef>

namespace Pellix {

struct DroppedLines {
    size_t lines = 0;
    int lowSeqNo = 0;  // 0 while none of them carried a number
    int highSeqNo = 0;

    bool Empty() const { return lines == 0; }
    // These lines, leaving none.
    DroppedLines Take() {
        const DroppedLines taken = *this;
        *this = DroppedLines();
        return taken;
    }
    void Add(int seqNo) {
        ++lines;
        if (seqNo <= 0) return;
        lowSeqNo = lowSeqNo == 0 ? seqNo : std::min(lowSeqNo, seqNo);
        highSeqNo = std::max(highSeqNo, seqNo);
    }
    void Add(const DroppedLines& other) {
        lines += other.lines;
        if (other.lowSeqNo > 0)
            lowSeqNo = lowSeqNo == 0 ? other.lowSeqNo : std::min(lowSeqNo, other.lowSeqNo);
        highSeqNo = std::max(highSeqNo, other.highSeqNo);
    }
};

}  // namespace Pellix
