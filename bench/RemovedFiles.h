// Files of a folder that the process still holds open or mapped after their names were
// removed, as Linux shows them in /proc/self/fd and /proc/self/maps.
#pragma once

#include <string>

namespace Pellix::Bench {

// Waits until the process holds no removed file of `folder`, for at most `maxSeconds`: the
// library releases a removed pending store off the flush's path, on a thread of its own.
// Returns the seconds waited, or a negative number when some were still held at the end.
double WaitUntilNoRemovedFileHeld(const std::string& folder, double maxSeconds);

}  // namespace Pellix::Bench
