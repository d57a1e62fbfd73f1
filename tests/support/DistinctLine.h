// A line of `size` bytes whose bytes tell it apart from every other line of another `n`.
#pragma once

#include <cstddef>
#include <string>

namespace Pellix {

inline std::string DistinctLine(int n, size_t size) {
    std::string text = std::to_string(n) + ":";
    while (text.size() < size) text += static_cast<char>('a' + text.size() % 26);
    text.resize(size);
    return text;
}

}  // namespace Pellix
