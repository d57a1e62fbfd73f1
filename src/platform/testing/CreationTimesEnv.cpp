// CreationTimesEnv: listings with the creation times the test set.
#include "platform/testing/CreationTimesEnv.h"

#include <cctype>

namespace Pellix {

// Rewrites creation times in folder listings from a map of chosen values. Setting and listing fold
// their text through the same function, so keys and lookups agree when the wrapped Env ignores
// letter case; folding works byte by byte. A listing comes from the wrapped Env first, then
// matching entries are changed under the mutex.
std::string CreationTimesEnv::Folded(std::string text) const {
    if (target()->NamesIgnoreCase()) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

void CreationTimesEnv::SetCreationTime(const std::string& pathOrName, int64_t seconds) {
    const std::string key = Folded(pathOrName);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_CreationTimes[key] = seconds;
}

void CreationTimesEnv::ClearCreationTimes() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_CreationTimes.clear();
}

Status CreationTimesEnv::ListDir(const FilePath& dir, std::vector<DirEntry>* entries) {
    Status status = target()->ListDir(dir, entries);
    if (!status.ok()) return status;

    const char separator = target()->PathSeparator();
    std::string prefix = Folded(dir.str());
    // A root such as "/" keeps its single separator: with entry "a" the lookup is "/a", not "//a".
    if (prefix.empty() || prefix.back() != separator) prefix += separator;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_CreationTimes.empty()) return status;
    for (DirEntry& entry : *entries) {
        const std::string name = Folded(entry.name);
        auto found = m_CreationTimes.find(prefix + name);
        if (found == m_CreationTimes.end()) found = m_CreationTimes.find(name);
        if (found != m_CreationTimes.end()) entry.creationTime = found->second;
    }
    return status;
}

}  // namespace Pellix
