// Creating the log directory together with its missing parent folders.
#pragma once

#include <string>

#include "platform/Env.h"

namespace Pellix {

// Creates every folder along `path` that does not exist yet, one level at a time from the
// root down. Failures are not reported: a folder that cannot be created shows up later as
// failing file opens, which the storages handle. On Windows ('\\') '/' separates as well.
void CreateDirectoryPath(Env* env, const std::string& path);

}  // namespace Pellix
