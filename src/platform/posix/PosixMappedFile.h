// PosixMappedFile: the POSIX MappedFile, a file held with flock and mapped with MAP_SHARED.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Env.h"

namespace Pellix {

class PosixReleases;

// Env::CreateMappedFile and Env::OpenMappedFile on POSIX, for the entry `name` of the folder
// open at `dirFd` (AT_FDCWD: the working folder), which is never followed when it is a link;
// `path` names it in reports. The mapping and descriptor of a file whose Remove took its name
// are released through `releases`, off the caller's path; at once when it is null.
Status CreatePosixMappedFile(int dirFd, const char* name, const std::string& path, uint64_t bytes,
                             PosixReleases* releases, std::unique_ptr<MappedFile>* file,
                             char** region);
Status OpenPosixMappedFile(int dirFd, const char* name, const std::string& path,
                           PosixReleases* releases, std::unique_ptr<MappedFile>* file,
                           char** region);

}  // namespace Pellix
