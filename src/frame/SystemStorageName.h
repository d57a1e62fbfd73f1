// The name of the system storage, derived from the host's executable.
#pragma once

#include <string>

namespace Pellix {

// The text after the last `separator` of `executablePath`, up to but not including its last
// dot when that dot lies after the separator, followed by "-system". For D:\srv\bin\gateway.exe
// and D:\rel1.2\gateway (separator '\\') both give "gateway-system".
std::string SystemStorageName(const std::string& executablePath, char separator);

}  // namespace Pellix
