// A flush's batch over several queues against a plain model: whatever sizes the writes take,
// the lines come out in draw order (ties from the earlier queue first), the lines left after a
// failed write are the model's rest, in order, and the queues stay as they were, so a second
// batch over them that starts past the lines written (by the counts the first gives, after the
// bytes of the blocks written whole were freed) hands out that same rest; merging queues into
// one gives the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "storage/LineBatch.h"
#include "support/DistinctLine.h"

namespace Pellix {
namespace {

struct ModelLine {
    uint64_t order;
    std::string text;
};

std::vector<const LineQueue*> PointersTo(const std::deque<LineQueue>& queues) {
    std::vector<const LineQueue*> pointers;
    for (const LineQueue& queue : queues) pointers.push_back(&queue);
    return pointers;
}

// The lines of a queue, oldest first.
std::vector<std::string> LinesOf(const LineQueue& queue) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < queue.Size(); ++i) lines.emplace_back(queue.At(i));
    return lines;
}

TEST(LineBatchTest, WritesInDrawOrderInWritesOfAnySize) {
    std::mt19937 random(11u);
    const size_t sizes[] = {0, 60, 146, 3000, LineQueue::kBlockBytes + 7};
    int next = 0;
    for (int round = 0; round < 40; ++round) {
        const std::string name = "round " + std::to_string(round);
        std::deque<LineQueue> sources(1 + random() % 9);
        std::vector<ModelLine> model;
        for (LineQueue& source : sources) {
            const bool inOrder = random() % 4 != 0;  // else a shard two writers shared
            uint64_t order = 1 + random() % 20;
            for (size_t n = random() % 400; n > 0; --n) {
                order = inOrder ? order + random() % 4 : 1 + random() % 600;
                const std::string text = DistinctLine(next++, sizes[random() % (n % 50 ? 3 : 5)]);
                source.Push(text, next, order);
                model.push_back({order, text});
            }
        }
        std::stable_sort(model.begin(), model.end(),
                         [](const ModelLine& a, const ModelLine& b) { return a.order < b.order; });
        std::vector<std::vector<std::string>> before;
        for (const LineQueue& source : sources) before.push_back(LinesOf(source));
        LineBatch batch(PointersTo(sources));
        ASSERT_EQ(batch.Size(), model.size()) << name;

        // Writes of random sizes, with or without line ends, until one "fails".
        const std::string lineEnd = random() % 2 ? "\r\n" : "";
        const size_t failAfter = model.empty() ? 0 : random() % (model.size() + 1);
        size_t written = 0;
        while (!batch.Empty() && written < failAfter) {
            const size_t maxLines = 1 + random() % 300;
            const size_t maxBytes = 1 + random() % 20000;
            std::string out;
            const size_t taken = batch.GatherFront(maxLines, maxBytes, lineEnd, &out);
            ASSERT_GE(taken, 1u) << name;
            ASSERT_LE(taken, maxLines) << name;
            std::string expected;
            for (size_t i = 0; i < taken; ++i) expected += model[written + i].text + lineEnd;
            ASSERT_EQ(out, expected) << name << ", from line " << written;
            ASSERT_TRUE(taken == 1 || out.size() <= maxBytes) << name;
            // A write that failed drops nothing; one that succeeded drops what it took.
            if (random() % 5 == 0) continue;
            batch.DropFront(taken);
            written += taken;
        }
        ASSERT_EQ(batch.Size(), model.size() - written) << name;
        const LineQueue rest = batch.CopyRest();
        ASSERT_EQ(rest.Size(), model.size() - written) << name;
        for (size_t i = 0; i < rest.Size(); ++i) {
            ASSERT_EQ(rest.At(i), model[written + i].text) << name << ", rest line " << i;
        }
        for (size_t i = 0; i < sources.size(); ++i) {
            ASSERT_EQ(LinesOf(sources[i]), before[i]) << name << ", queue " << i;
        }
        // What the batch has passed over: the bytes of whole blocks of it may go, and a batch
        // started past those counts hands out the same rest without reading them.
        std::vector<size_t> passed(sources.size());
        batch.Passed(0, passed.data());
        for (size_t i = 0; i < sources.size(); ++i) {
            sources[i].ReleaseBytesBefore(batch.BlocksPassed(i));
        }
        LineBatch again(PointersTo(sources), passed.data());
        ASSERT_EQ(again.Size(), rest.Size()) << name;
        ASSERT_EQ(LinesOf(again.CopyRest()), LinesOf(rest)) << name;
    }
}

TEST(LineBatchTest, MergeGivesDrawOrderWithTiesInInputOrder) {
    std::mt19937 random(7u);
    const size_t sizes[] = {0, 60, 105, 4000, LineQueue::kBlockBytes + 1};
    int next = 1;
    for (int round = 0; round < 60; ++round) {
        const std::string name = "round " + std::to_string(round);
        std::deque<LineQueue> inputs(random() % 6);
        std::vector<ModelLine> all;  // every input's lines, input after input
        for (LineQueue& input : inputs) {
            // In order (a writer's own shard), or drawn in any order (writers sharing one).
            const bool inOrder = random() % 3 != 0;
            uint64_t order = random() % 50;
            for (size_t n = random() % 300; n > 0; --n) {
                order = inOrder ? order + random() % 3 : random() % 400;
                const std::string text = DistinctLine(next++, sizes[random() % (n % 40 ? 3 : 5)]);
                input.Push(text, next, order);
                all.push_back({order, text});
            }
        }
        std::stable_sort(all.begin(), all.end(),
                         [](const ModelLine& a, const ModelLine& b) { return a.order < b.order; });
        const LineQueue merged = LineBatch::Merge(&inputs);
        ASSERT_EQ(merged.Size(), all.size()) << name;
        EXPECT_TRUE(merged.InOrder()) << name;
        for (size_t i = 0; i < all.size(); ++i) {
            ASSERT_EQ(merged.At(i), all[i].text) << name << ", line " << i;
        }
        for (const LineQueue& input : inputs) EXPECT_TRUE(input.Empty()) << name;
    }
}

TEST(LineBatchTest, DropsByCountWithoutAGatheringFirst) {
    std::deque<LineQueue> sources(3);
    for (uint64_t order = 1; order <= 30; ++order) {
        sources[static_cast<size_t>(order % 3)].Push("line" + std::to_string(order) + "\n", 0,
                                                     order);
    }
    LineBatch batch(PointersTo(sources));
    batch.DropFront(0);
    batch.DropFront(7);
    std::string out;
    ASSERT_EQ(batch.GatherFront(3, 1000, "", &out), 3u);
    EXPECT_EQ(out, "line8\nline9\nline10\n");
    // A drop of a count other than the last gathering's walks again.
    batch.DropFront(2);
    out.clear();
    ASSERT_EQ(batch.GatherFront(1, 1000, "", &out), 1u);
    EXPECT_EQ(out, "line10\n");
    batch.DropFront(100);
    EXPECT_TRUE(batch.Empty());
}

}  // namespace
}  // namespace Pellix
