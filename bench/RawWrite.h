// The raw floor of writing a file: bytes prepared in memory, one write() per 256 KiB block.
#pragma once

#include <string>

namespace Pellix::Bench {

// Writes `bytes` into a new file at `path` with one write() per 256 KiB block, from open to
// close; the seconds it took. Throws std::runtime_error when the file cannot be written.
double RawWriteSeconds(const std::string& path, const std::string& bytes);

}  // namespace Pellix::Bench
