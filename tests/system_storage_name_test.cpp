// The system storage's name, derived from the executable's path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/SystemStorageName.h"

namespace Pellix {
namespace {

TEST(SystemStorageNameTest, BaseNameWithoutTheLastExtension) {
    struct Case {
        const char* path;
        char separator;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"D:\\srv\\bin\\gateway.exe", '\\', "gateway-system"},
        {"D:\\rel1.2\\gateway", '\\', "gateway-system"},     // the dot lies before the name
        {"D:\\srv\\gate.way.exe", '\\', "gate.way-system"},  // only the last dot cuts
        {"D:\\srv\\.hidden", '\\', "-system"},               // a leading dot cuts everything
        {"D:\\srv\\bin\\", '\\', "-system"},                 // nothing after the separator
        {"gateway.exe", '\\', "gateway-system"},             // no separator at all
        {"", '\\', "-system"},
        {"/opt/srv/bin/gateway", '/', "gateway-system"},
        {"/opt/rel1.2/gateway", '/', "gateway-system"},
        {"/opt/srv/gateway.bin", '/', "gateway-system"},
        {"/opt/a\\b/gate\\way", '/', "gate\\way-system"},  // only the platform's separator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemStorageName(c.path, c.separator), c.expected) << c.path;
    }
}

}  // namespace
}  // namespace Pellix
