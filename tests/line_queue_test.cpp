// The queue of pending lines against a plain model of it: every operation on lines of many
// sizes, across block boundaries, keeps the same lines, numbers and byte count in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "storage/LineQueue.h"
#include "support/DistinctLine.h"

namespace Pellix {
namespace {

struct ModelLine {
    std::string text;
    int seqNo;
};
using Model = std::deque<ModelLine>;

size_t BytesOf(const Model& model) {
    size_t bytes = 0;
    for (const ModelLine& line : model) bytes += line.text.size();
    return bytes;
}

void ExpectSame(const LineQueue& queue, const Model& model, const std::string& step) {
    ASSERT_EQ(queue.Size(), model.size()) << step;
    ASSERT_EQ(queue.Bytes(), BytesOf(model)) << step;
    for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(queue.At(i), model[i].text) << step << ", line " << i;
    }
}

TEST(LineQueueTest, TakingRunsAndGatheringReturnTheLinesInOrder) {
    struct Case {
        const char* name;
        std::vector<size_t> sizes;
        size_t maxLines;
        size_t maxBytes;
    };
    const size_t block = LineQueue::kBlockBytes;
    const Case cases[] = {
        {"small lines, no limits", std::vector<size_t>(5000, 105), 250000, block},
        {"small lines, few per chunk", std::vector<size_t>(5000, 105), 7, block},
        {"small lines, small writes", std::vector<size_t>(5000, 105), 250000, 1000},
        {"empty lines", std::vector<size_t>(100, 0), 250000, block},
        {"a line longer than a block", {10, block + 5, 10, 2 * block, 3}, 250000, block},
        {"a line that just fills a block", {block - 10, 10, 1}, 250000, block},
        {"lines longer than a write", {3000, 3000, 3000}, 250000, 1000},
    };
    for (const Case& c : cases) {
        for (bool gather : {false, true}) {
            LineQueue queue;
            Model model;
            for (size_t i = 0; i < c.sizes.size(); ++i) {
                const std::string text = DistinctLine(static_cast<int>(i), c.sizes[i]);
                queue.Push(text, static_cast<int>(i) + 1);
                model.push_back({text, static_cast<int>(i) + 1});
            }
            std::string written;
            std::string expected;
            for (const ModelLine& line : model) expected += line.text + (gather ? "\r\n" : "");
            while (!queue.Empty()) {
                size_t taken = 0;
                std::string part;
                if (gather) {
                    taken = queue.GatherFront(c.maxLines, c.maxBytes, "\r\n", &part);
                } else {
                    part = std::string(queue.FrontRun(c.maxLines, c.maxBytes, &taken));
                }
                ASSERT_GE(taken, 1u) << c.name;
                ASSERT_LE(taken, c.maxLines) << c.name;
                if (taken > 1) {
                    ASSERT_LE(part.size(), c.maxBytes) << c.name;
                }
                written += part;
                queue.DropFront(taken);
            }
            EXPECT_EQ(written, expected) << c.name << (gather ? ", gathered" : ", runs");
            EXPECT_EQ(queue.Bytes(), 0u) << c.name;
        }
    }
}

TEST(LineQueueTest, RandomOperationsKeepTheModelsLines) {
    std::mt19937 random(42u);
    LineQueue queue;
    Model model;
    DroppedLines dropped;
    DroppedLines modelDropped;
    int next = 1;
    const size_t sizes[] = {0, 1, 60, 105, 4000, 70000, LineQueue::kBlockBytes + 1};
    for (int step = 0; step < 4000; ++step) {
        const std::string name = "step " + std::to_string(step);
        switch (random() % 8) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const size_t size = sizes[random() % (step % 50 == 0 ? 7 : 5)];
                const std::string text = DistinctLine(next, size);
                queue.Push(text, next);
                model.push_back({text, next});
                ++next;
                break;
            }
            case 4: {
                const size_t n = random() % 40;
                queue.DropFront(n);
                model.erase(model.begin(),
                            model.begin() + static_cast<std::ptrdiff_t>(std::min(n, model.size())));
                break;
            }
            case 5: {
                const size_t maxBytes = BytesOf(model) * (random() % 4) / 4;
                queue.TrimToBytes(maxBytes, &dropped);
                size_t bytes = BytesOf(model);
                while (bytes > maxBytes && model.size() > 1) {
                    bytes -= model.front().text.size();
                    modelDropped.Add(model.front().seqNo);
                    model.pop_front();
                }
                break;
            }
            case 6: {
                // Take a batch, write part of it, put the rest back before newer lines.
                LineQueue batch;
                queue.Swap(batch);
                Model modelBatch;
                modelBatch.swap(model);
                const size_t written = modelBatch.empty() ? 0 : random() % modelBatch.size();
                batch.DropFront(written);
                modelBatch.erase(modelBatch.begin(),
                                 modelBatch.begin() + static_cast<std::ptrdiff_t>(written));
                for (int i = 0; i < static_cast<int>(random() % 5); ++i) {
                    const std::string text = DistinctLine(next, 105);
                    queue.Push(text, next);
                    model.push_back({text, next});
                    ++next;
                }
                queue.PutBackFront(std::move(batch));
                model.insert(model.begin(), modelBatch.begin(), modelBatch.end());
                EXPECT_TRUE(batch.Empty()) << name;
                break;
            }
            default: {
                if (model.empty()) break;
                size_t taken = 0;
                const std::string_view run = queue.FrontRun(1 + random() % 50, 3000, &taken);
                std::string expected;
                for (size_t i = 0; i < taken; ++i) expected += model[i].text;
                ASSERT_EQ(run, expected) << name;
                break;
            }
        }
        ExpectSame(queue, model, name);
        ASSERT_EQ(dropped.lines, modelDropped.lines) << name;
        ASSERT_EQ(dropped.lowSeqNo, modelDropped.lowSeqNo) << name;
        ASSERT_EQ(dropped.highSeqNo, modelDropped.highSeqNo) << name;
    }
}

TEST(LineQueueTest, PuttingLinesBackAfterOthersKeepsBothOrders) {
    struct Case {
        const char* name;
        size_t earlierLines;
        size_t laterLines;
        size_t size;
        bool laterDrawnFirst;  // the later lines drew their numbers before the earlier ones
    };
    const Case cases[] = {
        {"a few lines, copied", 10, 3, 105, false},
        {"many lines, moved", 10, 5000, 105, false},
        {"a few lines into a full block", 2496, 3, 105, false},
        {"into an empty queue", 0, 3, 105, false},
        {"nothing", 10, 0, 105, false},
        {"drawn before the lines they follow", 10, 3, 105, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineQueue queue;
        LineQueue later;
        Model model;
        for (size_t i = 0; i < c.earlierLines; ++i) {
            const std::string text = DistinctLine(static_cast<int>(i), c.size);
            queue.Push(text, static_cast<int>(i), 1000 + i);
            model.push_back({text, static_cast<int>(i)});
        }
        for (size_t i = 0; i < c.laterLines; ++i) {
            const int n = static_cast<int>(c.earlierLines + i);
            const std::string text = DistinctLine(n, c.size);
            later.Push(text, n, (c.laterDrawnFirst ? 0 : 100000) + i);
            model.push_back({text, n});
        }
        queue.PutBack(std::move(later));
        ExpectSame(queue, model, c.name);
        EXPECT_TRUE(later.Empty());
        EXPECT_EQ(queue.InOrder(), !c.laterDrawnFirst || c.earlierLines == 0);
    }
}

}  // namespace
}  // namespace Pellix
