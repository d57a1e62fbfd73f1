// The public header compiles on its own in a host that keeps its own ::CString (as an MFC host
// does) and asks for Pellix's string under its namespace only.
#define PELLIX_NO_GLOBAL_CSTRING
#include <gtest/gtest.h>

#include <type_traits>

#include <pellix/Pellix.h>

namespace {

// The host's own string class of the same name.
class CString {
  public:
    int host = 1;
};

TEST(HeaderAloneTest, NoGlobalCStringKeepsTheHostsOwn) {
    static_assert(!std::is_same<::CString, Pellix::CString>::value, "the host's class stays");
    Pellix::CString name;
    EXPECT_EQ(CPellix::GetLvlName(CPellix::LvlInfo), "info");
    EXPECT_EQ(CPellix::EncryptMessage(Pellix::CString(), name), 0);
    EXPECT_EQ(CString().host, 1);
}

}  // namespace
