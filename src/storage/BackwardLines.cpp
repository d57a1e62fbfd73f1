// BackwardLines: a file's lines from its end, read in growing steps.
#include "storage/BackwardLines.h"

#include <algorithm>

namespace Pellix {

BackwardLines::BackwardLines(ReadableFile* file, uint64_t length, size_t firstStep)
    : m_pFile(file),
      m_nFirstStep(std::max<size_t>(firstStep, 1)),
      m_nHeldStart(length),
      m_nEnd(length) {}

bool BackwardLines::ReadMore(uint64_t floor) {
    const size_t step = std::max(m_nFirstStep, m_Held.size());
    const size_t n = static_cast<size_t>(std::min<uint64_t>(step, m_nHeldStart - floor));
    std::string chunk;
    if (!m_pFile->ReadAt(m_nHeldStart - n, n, &chunk).ok() || chunk.size() != n) return false;
    chunk += m_Held;
    m_Held.swap(chunk);
    m_nHeldStart -= n;
    return true;
}

bool BackwardLines::Previous(Line* line, uint64_t floor) {
    if (m_nEnd == 0 || (m_nEnd <= floor && floor > 0)) return false;
    if (m_Held.empty() && !ReadMore(floor)) return false;
    // The byte before m_nEnd is the line's own "\n", unless this is a last line without one.
    line->ended = m_Held.back() == '\n';
    const uint64_t contentEnd = m_nEnd - (line->ended ? 1 : 0);
    // Held bytes before `unsearched` (relative) may still hold the "\n" that ends the line
    // before; those after it were searched already.
    size_t unsearched = static_cast<size_t>(contentEnd - m_nHeldStart);
    uint64_t begin = 0;
    for (;;) {
        const size_t newline =
            unsearched == 0 ? std::string::npos : m_Held.rfind('\n', unsearched - 1);
        if (newline != std::string::npos) {
            begin = m_nHeldStart + newline + 1;
            break;
        }
        if (m_nHeldStart == 0) {
            begin = 0;
            break;
        }
        // The line begins at or before the floor.
        if (m_nHeldStart <= floor) return false;
        const uint64_t before = m_nHeldStart;
        if (!ReadMore(floor)) return false;
        unsearched = static_cast<size_t>(before - m_nHeldStart);
    }
    if (floor > 0 && begin <= floor) return false;
    const size_t at = static_cast<size_t>(begin - m_nHeldStart);
    line->text.assign(m_Held, at, static_cast<size_t>(contentEnd - begin));
    if (!line->text.empty() && line->text.back() == '\r') line->text.pop_back();
    line->begin = begin;
    line->end = m_nEnd;
    m_Held.resize(at);
    m_nEnd = begin;
    return true;
}

}  // namespace Pellix
