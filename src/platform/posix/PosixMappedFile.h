// PosixMappedFile: the POSIX MappedFile, a file held with flock and mapped with MAP_SHARED.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Env.h"

namespace Pellix {

// Env::CreateMappedFile and Env::OpenMappedFile on POSIX.
Status CreatePosixMappedFile(const std::string& path, uint64_t bytes,
                             std::unique_ptr<MappedFile>* file, char** region);
Status OpenPosixMappedFile(const std::string& path, std::unique_ptr<MappedFile>* file,
                           char** region);

}  // namespace Pellix
