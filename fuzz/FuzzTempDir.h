// FuzzTempDir: a fresh folder under the system's temporary folder (TMPDIR), for targets that
// read their input from a file. Made on first use and removed with everything in it when the
// process ends normally; after a crash it stays, holding the input that caused it.
#pragma once

#include <string>

namespace Pellix {

// The folder's full path, without a trailing separator. Aborts when it cannot be made.
const std::string& FuzzTempDir();

// Replaces the file at `path` with `size` bytes of `data`, through the real Env. Aborts when
// that fails.
void WriteFuzzFile(const std::string& path, const void* data, size_t size);

}  // namespace Pellix
