// Win32MappedFile: the Windows MappedFile, a file opened without sharing and mapped through
// file-mapping objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Env.h"

namespace Pellix {

// Env::CreateMappedFile and Env::OpenMappedFile on Windows.
Status CreateWin32MappedFile(const std::string& path, uint64_t bytes,
                             std::unique_ptr<MappedFile>* file, char** region);
Status OpenWin32MappedFile(const std::string& path, std::unique_ptr<MappedFile>* file,
                           char** region);

}  // namespace Pellix
