// LineSource: a line that writes itself where it is queued.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pellix {

// WriteInto writes the line at `out`, into at most `room` bytes, and returns its length;
// kDeclined when it declines, having written nothing that counts. It runs while the queue's
// shard is held, so it must neither block nor call into the storage.
class LineSource {
  public:
    static constexpr size_t kDeclined = SIZE_MAX;
    virtual size_t WriteInto(char* out, size_t room) const = 0;

  protected:
    ~LineSource() = default;
};

}  // namespace Pellix
