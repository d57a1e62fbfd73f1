// Lines whose numbers wrap past the last 32-bit number are written in draw order: the count
// falls back where the numbers wrap, so a flush, or the next process taking over a dead
// storage's pending lines, that ordered them by the count's word would put the lines after the
// wrap first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "format/RecordLine.h"
#include "library_fixture.h"
#include "storage/CLogStorage.h"

namespace Pellix {
namespace {

using NumberWrapTest = LibraryTest;

constexpr int kTodayNumber = 20260314;

struct WrapCase {
    uint32_t lastBefore;  // the last number handed out before the case's first draw
    int writers;
    int records;  // per writer
    bool dies;    // the storage dies with its lines pending; the next process writes them
};

// Every line of `name`'s day file: numbers one after another (modulo 2^32) from lastBefore + 1,
// each writer's records in the order it made them.
void ExpectDrawOrder(const std::vector<std::string>& lines, const WrapCase& c) {
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.writers * c.records));
    std::map<int, int> next;
    uint32_t expected = c.lastBefore + 1;
    for (const std::string& line : lines) {
        const auto fields = ParseRecordLine(line);
        ASSERT_TRUE(fields.has_value() && fields->seqNo.has_value()) << line;
        ASSERT_EQ(static_cast<uint32_t>(*fields->seqNo), expected) << line;
        ++expected;
        int writer = -1;
        int index = -1;
        const std::string message(fields->message);
        ASSERT_EQ(std::sscanf(message.c_str(), "w%d k%d", &writer, &index), 2) << line;
        ASSERT_EQ(index, next[writer]) << line;
        next[writer] = index + 1;
    }
}

TEST_F(NumberWrapTest, LinesAcrossTheWrapKeepDrawOrder) {
    std::vector<WrapCase> cases;
    for (bool dies : {false, true}) {
        for (int writers : {1, 4}) {
            for (uint32_t lastBefore : {0xFFFFFFFFu - 10, 0xFFFFFFFEu, 0xFFFFFFFFu})
                cases.push_back({lastBefore, writers, 30, dies});
        }
    }
    // And a few starts at random distances before the wrap (fixed seed), each crossing it.
    std::mt19937 random(20261226);
    for (int k = 0; k < 4; ++k) {
        const uint32_t before = std::uniform_int_distribution<uint32_t>(0, 50)(random);
        cases.push_back({0xFFFFFFFFu - before, 1 + k % 4, 60, k % 2 == 1});
    }
    for (const WrapCase& c : cases) {
        SCOPED_TRACE("last before " + std::to_string(c.lastBefore) + ", " +
                     std::to_string(c.writers) + " writers" + (c.dies ? ", dies" : ""));
        App().TEST_Reset(&m_Env, &m_Provider);
        ASSERT_EQ(Init(0, false, true), 1);
        const std::string name = "wrap" + std::to_string(&c - cases.data());
        {
            CPellix binder;
            binder.storage(name.c_str(), "t");
        }
        App().FindStorage(name)->TEST_SetCounter(kTodayNumber, c.lastBefore);
        std::vector<std::thread> writers;
        for (int w = 0; w < c.writers; ++w) {
            writers.emplace_back([&, w] {
                CPellix handle;
                handle.storage(name.c_str(), "t");
                for (int k = 0; k < c.records; ++k) handle(CPellix::LvlInfo).Write("w%d k%d", w, k);
            });
        }
        for (std::thread& writer : writers) writer.join();
        if (c.dies) {
            App().FindStorage(name)->TEST_Die();
            // A fresh start of the library, as the next process's: it writes what was left.
            App().TEST_Reset(&m_Env, &m_Provider);
            ASSERT_EQ(Init(0, false, true), 1);
        }
        PellixFini();
        ExpectDrawOrder(LinesOf(DayFile(name)), c);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace Pellix
