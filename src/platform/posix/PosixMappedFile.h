// PosixMappedFile: the POSIX MappedFile, a file held with flock and mapped with MAP_SHARED.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Env.h"

namespace Pellix {

// Env::CreateMappedFile and Env::OpenMappedFile on POSIX, for the entry `name` of the folder
// open at `dirFd` (AT_FDCWD: the working folder), which is never followed when it is a link;
// `path` names it in reports. Their handles are tracked in PosixHeldFiles::OfProcess(), which
// closes them in a child of fork and releases those of a removed file off the caller's path.
Status CreatePosixMappedFile(int dirFd, const char* name, const std::string& path, uint64_t bytes,
                             std::unique_ptr<MappedFile>* file, char** region);
Status OpenPosixMappedFile(int dirFd, const char* name, const std::string& path,
                           std::unique_ptr<MappedFile>* file, char** region);

}  // namespace Pellix
