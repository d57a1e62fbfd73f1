// One PellixInit..PellixFini span of the library over a benchmark's own log folder.
#pragma once

#include <string>

namespace Pellix::Bench {

enum class LineMode { Plain, Numbered, Encrypted };

const char* ModeKey(LineMode mode);    // "plain", "numbered", "encrypted"
const char* ModeTitle(LineMode mode);  // "Pellix plain", ...

class PellixSession {
  public:
    // Starts the library over `dir` with a timer period of `periodSeconds`, every level
    // accepted, 7 days kept, 4 GiB files, no disk watch. Throws when PellixInit fails.
    PellixSession(const std::string& dir, LineMode mode, int periodSeconds);
    // Calls PellixFini unless Fini() did.
    ~PellixSession();
    PellixSession(const PellixSession&) = delete;
    PellixSession& operator=(const PellixSession&) = delete;

    // PellixFini: every pending line written, every storage released.
    void Fini();

  private:
    bool m_bRunning = false;
};

}  // namespace Pellix::Bench
