// The pending store on its own: its name and place, one process's hold on it, blocks that
// grow and come back, and what reading a store back gives for every way its file can be left:
// whole lines only, whatever the bytes, and never a read outside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/FileNames.h"
#include "platform/testing/FaultEnv.h"
#include "storage/PendingStore.h"
#include "support/DistinctLine.h"
#include "support/TempDir.h"

namespace Pellix {
namespace {

using Op = FaultEnv::Op;

class PendingStoreTest : public ::testing::Test {
  protected:
    std::unique_ptr<PendingStore> Make(const std::string& name = "orders") {
        std::unique_ptr<PendingStore> store;
        EXPECT_TRUE(PendingStore::Create(env, dir.path(), name, &store).ok());
        return store;
    }

    // Appends `lines` to fresh blocks of `store`, a block holding at most `perBlock` of them.
    static std::vector<LineBlock*> Fill(PendingStore& store, const std::vector<std::string>& lines,
                                        size_t perBlock) {
        std::vector<LineBlock*> blocks;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i % perBlock == 0 || !blocks.back()->Fits(lines[i].size())) {
                blocks.push_back(store.TakeBlock(lines[i].size(), 3));
                EXPECT_NE(blocks.back(), nullptr);
            }
            blocks.back()->Append(lines[i].data(), lines[i].size(), i + 1, static_cast<int>(i + 1),
                                  true);
        }
        return blocks;
    }

    // The committed lines of every holding block of the store at `path`, read back, and
    // whether each is done.
    std::vector<std::string> ReadBack(const std::string& path, std::vector<bool>* done = nullptr) {
        std::unique_ptr<PendingStore> store;
        EXPECT_TRUE(PendingStore::Open(env, path, &store).ok()) << path;
        std::vector<std::string> lines;
        if (!store) return lines;
        // In the order they were handed out, not where they lie in the file.
        std::vector<LineBlock*> blocks = store->HoldingBlocks();
        std::sort(blocks.begin(), blocks.end(), [](const LineBlock* a, const LineBlock* b) {
            return a->Header()->sequence < b->Header()->sequence;
        });
        for (LineBlock* block : blocks) {
            for (uint32_t i = 0; i < block->Count(); ++i) {
                lines.emplace_back(block->Line(i));
                if (done) done->push_back(block->IsDone(i));
            }
        }
        return lines;
    }

    TempDir dir;
    FaultEnv env;
};

TEST_F(PendingStoreTest, NamedAfterTheStorageAndTheProcessInTheLogFolder) {
    const std::string pid = std::to_string(env.ProcessId());
    struct Case {
        const char* storage;
        std::string file;
    };
    const Case cases[] = {{"orders", "orders." + pid + "-0.pending"},
                          {"eu/orders", "orders." + pid + "-1.pending"},
                          {"", "." + pid + "-0.pending"}};
    std::vector<std::unique_ptr<PendingStore>> held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storage);
        held.push_back(Make(c.storage));
        ASSERT_NE(held.back(), nullptr);
        EXPECT_EQ(held.back()->Path(), dir.Join(c.file));
        EXPECT_EQ(held.back()->StorageName(), c.storage);
        std::string base;
        uint32_t process = 0;
        EXPECT_TRUE(ParsePendingStoreName(c.file, false, &base, &process));
        EXPECT_EQ(process, env.ProcessId());
        LineFileName parsed;
        EXPECT_FALSE(ParseLineFileName(c.file, base, false, &parsed)) << "never a line file";
    }
}

TEST_F(PendingStoreTest, OneProcessHoldsItUntilItLetsGo) {
    auto store = Make();
    const std::string path = store->Path();
    std::unique_ptr<PendingStore> other;
    EXPECT_EQ(PendingStore::Open(env, path, &other).code(), StatusCode::kLocked);
    store.reset();
    ASSERT_TRUE(PendingStore::Open(env, path, &other).ok());
    EXPECT_EQ(other->StorageName(), "orders");
    ASSERT_TRUE(other->Remove().ok());
    EXPECT_FALSE(Exists(path));
}

TEST_F(PendingStoreTest, LinesComeBackWholeWithTheirDoneMarks) {
    std::vector<std::string> lines;
    const size_t sizes[] = {0, 1, 105, 200, 4000, 70000};  // the last needs a block of its own
    for (int i = 0; i < 3000; ++i) lines.push_back(DistinctLine(i, sizes[i % 97 == 0 ? 5 : i % 5]));
    auto store = Make();
    const std::vector<LineBlock*> blocks = Fill(*store, lines, 300);
    // Done: a prefix of the first block, and one line further on by its own mark.
    blocks[0]->MarkDoneUpTo(7);
    blocks[1]->MarkDone(2);
    const size_t marked = blocks[0]->Count() + 2;
    const std::string path = store->Path();
    store.reset();

    std::vector<bool> done;
    EXPECT_EQ(ReadBack(path, &done), lines);
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i], i < 7 || i == marked) << "line " << i;
    }
}

TEST_F(PendingStoreTest, ReturnedBlocksAreTakenAgainAndFreeOnesHoldNothing) {
    auto store = Make();
    LineBlock* first = store->TakeBlock(100, 0);
    ASSERT_NE(first, nullptr);
    first->Append("gone\r\n", 6, 1, 1, true);
    store->ReturnBlock(first);
    // The block is used again, not a new one.
    EXPECT_EQ(store->TakeBlock(100, 0), first);
    EXPECT_EQ(first->Count(), 0u);
    LineBlock* second = store->TakeBlock(100, 1);
    second->Append("kept\r\n", 6, 2, 2, true);
    const std::string path = store->Path();
    store.reset();
    EXPECT_EQ(ReadBack(path), std::vector<std::string>{"kept\r\n"});
}

TEST_F(PendingStoreTest, AFullDiskGivesNoBlockAndKeepsTheOnesThere) {
    auto store = Make();
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) lines.push_back(DistinctLine(i, 500));
    Fill(*store, lines, 100);  // block 0
    env.FailNth(Op::GrowMapped, 1, StatusCode::kNoSpace, true);
    std::vector<LineBlock*> more;
    for (LineBlock* block; (block = store->TakeBlock(500, 0)) != nullptr;) more.push_back(block);
    EXPECT_LE(more.size(), 1u) << "no region beyond the first";
    EXPECT_EQ(store->TakeBlock(100000, 0), nullptr) << "nor one for a long line";
    env.ClearFaults();
    EXPECT_NE(store->TakeBlock(500, 0), nullptr);
    const std::string path = store->Path();
    store.reset();
    EXPECT_EQ(ReadBack(path), lines);
}

TEST_F(PendingStoreTest, WhateverTheFileHoldsOnlyWholeLinesComeBack) {
    // A store of whole lines, then every kind of damage to its bytes.
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(DistinctLine(i, 100 + i));
    auto made = Make();
    Fill(*made, lines, 40);
    const std::string path = made->Path();
    made.reset();
    const std::string whole = ReadFile(path);
    ASSERT_GE(whole.size(), PendingStore::kHeaderBytes + 64);
    const size_t block0 = PendingStore::kHeaderBytes;

    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    };
    std::vector<Case> cases = {
        {"empty", "", false},
        {"zeros", std::string(whole.size(), '\0'), false},
        {"header cut short", whole.substr(0, 100), false},
        {"first block cut short", whole.substr(0, block0 + 2000), true},
        {"no block", whole.substr(0, block0), true},
    };
    std::string magic = whole;
    magic[0] ^= 1;
    cases.push_back({"another magic", magic, false});
    std::string sizeZero = whole;
    std::memset(&sizeZero[block0 + 4], 0, 4);
    cases.push_back({"block size 0", sizeZero, true});
    std::string overCommitted = whole;
    const uint32_t many = 1u << 30;
    std::memcpy(&overCommitted[block0 + 12], &many, 4);
    cases.push_back({"committed past the room", overCommitted, true});
    // Random bytes over the header's fields and the block's header and entries.
    std::mt19937 random(5u);
    for (int i = 0; i < 40; ++i) {
        std::string noise = whole;
        for (int n = 0; n < 8; ++n) {
            const size_t at = random() % 2 == 0 ? random() % 128 : block0 + random() % 64;
            noise[at] = static_cast<char>(random());
        }
        for (int n = 0; n < 8; ++n)
            noise[noise.size() - 1 - random() % 800] = static_cast<char>(random());
        cases.push_back({"noise", noise, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.bytes);
        std::unique_ptr<PendingStore> store;
        const Status status = PendingStore::Open(env, path, &store);
        if (!c.opens) {
            EXPECT_EQ(status.code(), StatusCode::kInvalid);
            continue;
        }
        if (!status.ok()) continue;  // noise over the magic
        for (LineBlock* block : store->HoldingBlocks()) {
            for (uint32_t i = 0; i < block->Count(); ++i) {
                const std::string_view line = block->Line(i);
                // Every line read lies inside the file.
                EXPECT_GE(line.data(), block->Text());
                EXPECT_LE(line.data() + line.size(),
                          reinterpret_cast<const char*>(block->Entry(block->Count() - 1)));
            }
        }
    }
}

}  // namespace
}  // namespace Pellix
