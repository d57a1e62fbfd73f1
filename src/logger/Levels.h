// Level acceptance under the library's level mask.
#pragma once

namespace Pellix {

// True when `mask` is 0 (every level, 0 included) or shares at least one bit with `lvl`.
inline bool LevelAccepted(long mask, long lvl) { return mask == 0 || (lvl & mask) != 0; }

}  // namespace Pellix
