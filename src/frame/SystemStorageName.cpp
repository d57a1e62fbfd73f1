// The system storage's name rule.
#include "frame/SystemStorageName.h"

namespace Pellix {

std::string SystemStorageName(const std::string& executablePath, char separator) {
    const size_t slash = executablePath.rfind(separator);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = executablePath.rfind('.');
    const size_t end = dot != std::string::npos && dot >= start ? dot : executablePath.size();
    return executablePath.substr(start, end - start) + "-system";
}

}  // namespace Pellix
