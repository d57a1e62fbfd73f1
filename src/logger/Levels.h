// Level acceptance under the library's level mask.
#pragma once

#include <string_view>

namespace Pellix {

// True when `mask` is 0 (every level, 0 included) or shares at least one bit with `lvl`.
inline bool LevelAccepted(long mask, long lvl) { return mask == 0 || (lvl & mask) != 0; }

// The name printed for `lvl` (CPellix::GetLvlName's text), without making a string of it.
std::string_view LevelName(long lvl);

}  // namespace Pellix
