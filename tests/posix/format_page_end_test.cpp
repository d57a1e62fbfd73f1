// The message printer reads a format and a string argument that end at the last byte before
// a page it may not read, at every length: it looks for their ends in aligned blocks, which
// never reach into the next page.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "logger/FastFormat.h"

namespace Pellix {
namespace {

std::string Print(const char* format, ...) {
    char out[256];
    size_t length = 0;
    va_list args;
    va_start(args, format);
    const bool printed = TryFastFormat(out, sizeof out, format, args, &length);
    va_end(args);
    return printed ? std::string(out, length) : "(declined)";
}

TEST(FormatPageEndTest, TextEndingBeforeAnUnreadablePagePrints) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* const mapped =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* const first = static_cast<char*>(mapped);
    ASSERT_EQ(mprotect(first + page, page, PROT_NONE), 0);
    for (size_t length = 0; length <= 48; ++length) {
        char* const text = first + page - 1 - length;
        std::memset(text, 'q', length);
        text[length] = '\0';
        const std::string want(length, 'q');
        EXPECT_EQ(Print(text), want) << length;
        EXPECT_EQ(Print("<%s>", text), "<" + want + ">") << length;
    }
    ASSERT_EQ(munmap(mapped, 2 * page), 0);
}

}  // namespace
}  // namespace Pellix
