// A flush's walk over the shards' block chains against a plain model: whatever sizes the lots
// take, lines come out in draw order (ties from the earlier shard first, a shard two writers
// shared sorted), lines dropped between flushes are passed over, a lot not written comes out
// again, and runs of one chain are handed out where they lie; orders dealt out as writers draw
// them, with gaps and jumps, come out in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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
    LineBlock* block;
    uint32_t index;
};

// Chains of heap blocks, filled as a shard's writer fills them.
class Chains {
  public:
    // Appends `text` to chain `shard`, starting a block when the last one is full.
    ModelLine Add(size_t shard, uint64_t order, const std::string& text) {
        if (m_Tails.size() <= shard) m_Tails.resize(shard + 1, nullptr), m_Heads.resize(shard + 1);
        LineBlock* tail = m_Tails[shard];
        if (tail == nullptr || !tail->Fits(text.size())) {
            const uint64_t need = std::max<uint64_t>(LineBlock::BytesFor(text.size()), 4096);
            m_Blocks.push_back(
                std::make_unique<LineBlock>(static_cast<uint32_t>((need + 7) / 8 * 8)));
            LineBlock* fresh = m_Blocks.back().get();
            fresh->Open(static_cast<uint32_t>(shard), m_Blocks.size());
            if (tail != nullptr) tail->next = fresh;
            if (m_Heads[shard] == nullptr) m_Heads[shard] = fresh;
            m_Tails[shard] = tail = fresh;
        }
        const bool inOrder = order >= m_LastOrder[shard];
        m_LastOrder[shard] = std::max(m_LastOrder[shard], order);
        tail->Append(text.data(), text.size(), order, 0, inOrder);
        return ModelLine{order, text, tail, tail->Count() - 1};
    }

    std::vector<ShardCut> Cut() const {
        std::vector<ShardCut> cuts;
        for (size_t shard = 0; shard < m_Heads.size(); ++shard) {
            if (m_Heads[shard] == nullptr) continue;
            bool inOrder = true;
            for (LineBlock* b = m_Heads[shard];; b = b->next) {
                inOrder = inOrder && b->InOrder();
                if (b == m_Tails[shard]) break;
            }
            cuts.push_back(
                ShardCut{shard, m_Heads[shard], m_Tails[shard], m_Tails[shard]->Count(), inOrder});
        }
        return cuts;
    }

  private:
    std::vector<std::unique_ptr<LineBlock>> m_Blocks;
    std::vector<LineBlock*> m_Heads;
    std::vector<LineBlock*> m_Tails;
    uint64_t m_LastOrder[32] = {};
};

TEST(LineBatchTest, LotsComeInDrawOrderWhateverTheirSizes) {
    std::mt19937 random(11u);
    const size_t sizes[] = {0, 60, 146, 3000, 9000};
    int next = 0;
    for (int round = 0; round < 60; ++round) {
        const std::string name = "round " + std::to_string(round);
        Chains chains;
        std::vector<ModelLine> model;
        const size_t shards = 1 + random() % 9;
        for (size_t shard = 0; shard < shards; ++shard) {
            const bool inOrder = random() % 4 != 0;  // else a shard two writers shared
            uint64_t order = 1 + random() % 20;
            for (size_t n = random() % 300; n > 0; --n) {
                order = inOrder ? order + random() % 4 : 1 + random() % 600;
                model.push_back(chains.Add(
                    shard, order, DistinctLine(next++, sizes[random() % (n % 50 ? 3 : 5)])));
            }
        }
        std::stable_sort(model.begin(), model.end(),
                         [](const ModelLine& a, const ModelLine& b) { return a.order < b.order; });

        const std::string lineEnd = random() % 2 ? "\r\n" : "";
        size_t written = 0;
        auto lines = std::make_unique<WalkedLines>(LineBatch(chains.Cut()), nullptr, nullptr);
        for (int lot = 0; written < model.size() && lot < 400; ++lot) {
            // Between two flushes the oldest lines not yet written are dropped under the bound,
            // by a walk of their own.
            if (random() % 10 == 0) {
                LineBatch trim(chains.Cut());
                size_t dropped = 0;
                const size_t drop = std::min<size_t>(random() % 5, model.size() - written);
                trim.Walk([&](std::string_view text, int) {
                    if (dropped == drop) return false;
                    EXPECT_EQ(text, model[written + dropped].text) << name;
                    ++dropped;
                    return true;
                });
                trim.Done();
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(written),
                            model.begin() + static_cast<std::ptrdiff_t>(written + drop));
                lines = std::make_unique<WalkedLines>(LineBatch(chains.Cut()), nullptr, nullptr);
                if (written == model.size()) break;
            }
            const size_t maxLines = 1 + random() % 300;
            const size_t maxBytes = 1 + random() % 40000;
            std::string buffer;
            std::string_view bytes;
            const size_t taken = lines->Next(maxLines, maxBytes, lineEnd, &buffer, &bytes);
            ASSERT_GE(taken, 1u) << name;
            ASSERT_LE(taken, maxLines) << name;
            std::string expected;
            for (size_t i = 0; i < taken; ++i) expected += model[written + i].text + lineEnd;
            ASSERT_EQ(std::string(bytes), expected) << name << ", from line " << written;
            ASSERT_TRUE(taken == 1 || bytes.size() <= maxBytes) << name;
            if (random() % 5 == 0) {
                // A write that failed: the walk goes back before the lot, or a later flush
                // walks afresh; either finds the lot again.
                lines->NotWritten();
                if (random() % 2 == 0) {
                    lines =
                        std::make_unique<WalkedLines>(LineBatch(chains.Cut()), nullptr, nullptr);
                }
                continue;
            }
            lines->Written();
            for (size_t i = 0; i < taken; ++i) {
                ASSERT_TRUE(model[written + i].block->IsDone(model[written + i].index)) << name;
            }
            written += taken;
        }
        std::string buffer;
        std::string_view bytes;
        if (written == model.size()) {
            EXPECT_EQ(lines->Next(10, 1000, lineEnd, &buffer, &bytes), 0u) << name;
        }
    }
}

TEST(LineBatchTest, OneChainIsHandedOutWhereItLies) {
    Chains chains;
    std::vector<ModelLine> model;
    for (int i = 0; i < 500; ++i)
        model.push_back(chains.Add(0, static_cast<uint64_t>(i + 1), DistinctLine(i, 100)));
    WalkedLines lines(LineBatch(chains.Cut()), nullptr, nullptr);
    std::string buffer;
    std::string_view bytes;
    // Blocks of 4 KiB: a run of one is an eighth of the write's room or more.
    const size_t taken = lines.Next(1000, 16 * 1024, "", &buffer, &bytes);
    ASSERT_GT(taken, 1u);
    // The run is the block's own bytes, not a copy.
    EXPECT_EQ(bytes.data(), model[0].block->Text());
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(bytes.substr(0, 100), model[0].text);
}

TEST(LineBatchTest, EqualOrdersComeFromTheEarlierShardFirst) {
    Chains chains;
    chains.Add(1, 5, "b5\n");
    chains.Add(0, 5, "a5\n");
    chains.Add(0, 6, "a6\n");
    chains.Add(2, 4, "c4\n");
    WalkedLines lines(LineBatch(chains.Cut()), nullptr, nullptr);
    std::string buffer;
    std::string_view bytes;
    ASSERT_EQ(lines.Next(10, 1000, "", &buffer, &bytes), 4u);
    EXPECT_EQ(std::string(bytes), "c4\na5\nb5\na6\n");
}

TEST(LineBatchTest, AnInterleavedShardKeepsEqualOrdersInChainOrderInAnIndexOfItsOwnSize) {
    // Two writers that shared a shard, with many equal orders: the walk is the stable order.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Chains chains;
        std::vector<ModelLine> model;
        for (int i = 0; i < 3000; ++i) {
            const uint64_t order = 1 + random() % 40;
            model.push_back(chains.Add(0, order, "line " + std::to_string(i) + "\n"));
        }
        std::stable_sort(model.begin(), model.end(),
                         [](const ModelLine& a, const ModelLine& b) { return a.order < b.order; });
        LineBatch batch(chains.Cut());
        EXPECT_EQ(batch.IndexBytes(), model.size() * sizeof(LineRef));
        std::string walked, expected;
        batch.Walk([&](std::string_view text, int) {
            walked.append(text);
            return true;
        });
        for (const ModelLine& line : model) expected += line.text;
        EXPECT_EQ(walked, expected);
    }
}

TEST(LineBatchTest, DrawnOrdersComeInOrderThroughGapsJumpsAndLinesWithoutADraw) {
    // Orders as writers draw them: one counter dealt out to the shards, with gaps (a draw whose
    // line is not in the batch), jumps further than the walk looks ahead (a new day), a shard
    // two writers shared, and lines without a draw taking the last order drawn.
    std::mt19937 random(29u);
    int next = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Chains chains;
        struct Keyed {
            ModelLine line;
            size_t shard;
            int seq;
        };
        std::vector<Keyed> model;
        const size_t shards = 1 + random() % 16;
        const bool shared = round % 3 == 1;
        const bool undrawn = round % 4 == 2;
        uint64_t order = 1 + random() % 1000;
        uint64_t held = 0;  // a draw of the shared shard appended after a later one
        int seq = 0;
        const auto add = [&](size_t shard, uint64_t o) {
            const std::string text = DistinctLine(next++, 20 + random() % 120);
            model.push_back(Keyed{chains.Add(shard, o, text), shard, seq++});
        };
        for (size_t draw = random() % 4000; draw > 0; --draw) {
            if (undrawn && random() % 30 == 0) {
                add(shards, order);
                continue;
            }
            const size_t dice = random() % 1000;
            order += dice < 20 ? 2 + random() % 3 : dice < 22 ? 5000 + random() % 20000 : 1;
            const size_t shard = random() % shards;
            if (shared && shard == 0 && held == 0 && random() % 2 == 0) {
                held = order;
                continue;
            }
            add(shard, order);
            if (shard == 0 && held != 0) {
                add(0, held);
                held = 0;
            }
        }
        if (held != 0) add(0, held);
        std::sort(model.begin(), model.end(), [](const Keyed& a, const Keyed& b) {
            if (a.line.order != b.line.order) return a.line.order < b.line.order;
            return a.shard != b.shard ? a.shard < b.shard : a.seq < b.seq;
        });

        const std::string lineEnd = random() % 2 ? "\r\n" : "";
        WalkedLines lines(LineBatch(chains.Cut()), nullptr, nullptr);
        size_t written = 0;
        while (written < model.size()) {
            std::string buffer;
            std::string_view bytes;
            const size_t taken =
                lines.Next(1 + random() % 400, 1 + random() % 30000, lineEnd, &buffer, &bytes);
            ASSERT_GE(taken, 1u);
            std::string expected;
            for (size_t i = 0; i < taken; ++i) expected += model[written + i].line.text + lineEnd;
            ASSERT_EQ(std::string(bytes), expected) << "from line " << written;
            if (random() % 6 == 0) {
                lines.NotWritten();
                continue;
            }
            lines.Written();
            written += taken;
        }
        std::string buffer;
        std::string_view bytes;
        EXPECT_EQ(lines.Next(10, 1000, lineEnd, &buffer, &bytes), 0u);
    }
}

}  // namespace
}  // namespace Pellix
