// Helpers of the pellix-cat tests.
#include "CatTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace Pellix::Cat {

std::vector<std::string> CollectingOutput::TakeLines() {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(out.substr(start, end - start));
    }
    EXPECT_EQ(start, out.size()) << "output ends without a line end";
    out.clear();
    return lines;
}

std::string NumberedLine(const std::string& tag, int seq, const std::string& time,
                         const std::string& level, const std::string& message) {
    int h = 0, m = 0, s = 0, ms = 0;
    std::sscanf(time.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms);
    char head[256];
    std::snprintf(head, sizeof head, "%-9s %7d %02d:%02d:%02d.%03d  %-8s  ", tag.c_str(), seq, h, m,
                  s, ms, level.c_str());
    return head + message + "\r\n";
}

std::string PlainLine(const std::string& tag, const std::string& time, const std::string& level,
                      const std::string& message) {
    int h = 0, m = 0, s = 0, ms = 0;
    std::sscanf(time.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms);
    char head[256];
    std::snprintf(head, sizeof head, "%-9s %02d:%02d:%02d.%03d  %-8s  ", tag.c_str(), h, m, s, ms,
                  level.c_str());
    return head + message + "\r\n";
}

CatOptions OptionsOf(const std::vector<std::string>& args) {
    ParsedOptions parsed = ParseOptions(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return parsed.options;
}

}  // namespace Pellix::Cat
