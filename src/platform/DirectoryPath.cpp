// Creating the log directory and its parents.
#include "platform/DirectoryPath.h"

namespace Pellix {

void CreateDirectoryPath(Env* env, const std::string& path) {
    const char separator = env->PathSeparator();
    const auto isSeparator = [separator](char c) {
        return c == separator || (separator == '\\' && c == '/');
    };
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i != path.size() && !isSeparator(path[i])) continue;
        // Prefixes ending in a separator, and the empty prefix of a rooted path, are no folders.
        if (i == 0 || isSeparator(path[i - 1])) continue;
        (void)env->CreateDir(path.substr(0, i));
    }
}

}  // namespace Pellix
