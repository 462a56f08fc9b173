// The hand-offs between the walk, the workers and the appending thread: every item arrives
// once and in order, with more workers than the window holds, and a stop frees every waiter.
// A lost wake-up shows as a hang, which ctest's time limit turns into a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pack/ordered_results.h"
#include "pack/walk_feed.h"
#include "pack/worker_gate.h"

namespace kob {
namespace {

struct HandOffCase {
    unsigned workers;
    std::size_t window;
    std::size_t items;
    std::size_t open = 0;     // the window to start with (0: all of it)
    std::size_t widenAt = 0;  // the item at which the consumer widens it to all
    std::size_t parts = 1;    // item i comes in 1 + i % parts parts
};

TEST(OrderedResults, EveryResultArrivesInOrderWithAnyWindow) {
    // Windows below, at and above the number of workers: with a window of one, every worker
    // but one waits on the same slot. A window that starts at two and widens halfway, as a
    // build's does when more workers join. Items in parts, as a batch whose files outgrow its
    // memory comes: a worker makes the next part only once the last one was taken.
    for (const HandOffCase& c : std::vector<HandOffCase>{{8, 1, 400},
                                                         {8, 3, 2000},
                                                         {3, 16, 2000},
                                                         {8, 16, 2000, 2, 1000},
                                                         {8, 1, 300, 0, 0, 4},
                                                         {8, 4, 1000, 2, 500, 5}}) {
        OrderedResults<std::size_t> results(c.window, c.open);
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> workers;
        for (unsigned w = 0; w < c.workers; ++w) {
            workers.emplace_back([&] {
                for (std::size_t i; (i = next.fetch_add(1)) < c.items;) {
                    if (!results.waitForRoom(i)) return;
                    const std::size_t parts = 1 + i % c.parts;
                    // A part placed before the one before it was taken would replace it.
                    for (std::size_t k = 0; k + 1 < parts; ++k)
                        if (!results.putPart(i, i * 3 + k)) return;
                    results.put(i, i * 3 + parts - 1);
                }
            });
        }
        for (std::size_t i = 0; i < c.items; ++i) {
            if (c.widenAt != 0 && i == c.widenAt) results.widen(c.window);
            const std::size_t parts = 1 + i % c.parts;
            for (std::size_t k = 0; k < parts; ++k) {
                bool last = false;
                const std::optional<std::size_t> r = results.take(i, &last);
                ASSERT_TRUE(r.has_value()) << "item " << i;
                ASSERT_EQ(*r, i * 3 + k) << c.workers << " workers, window " << c.window;
                ASSERT_EQ(last, k + 1 == parts) << "item " << i << ", part " << k;
            }
        }
    }
}

TEST(OrderedResults, StopFreesWaitingWorkersAndTheConsumer) {
    OrderedResults<int> results(2);
    std::atomic<int> gaveUp{0};
    std::vector<std::jthread> workers;
    // Items 2 to 7 do not fit a window of two that nobody empties.
    for (std::size_t i = 2; i < 8; ++i) {
        workers.emplace_back([&, i] {
            if (!results.waitForRoom(i)) ++gaveUp;
        });
    }
    // Item 1's worker hands on a part, and its next waits for the first to be taken, which
    // nobody does.
    workers.emplace_back([&] {
        EXPECT_TRUE(results.putPart(1, 5));
        if (!results.putPart(1, 6)) ++gaveUp;
    });
    std::jthread consumer([&] { EXPECT_FALSE(results.take(0).has_value()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    results.stop();
    workers.clear();
    consumer.join();
    EXPECT_EQ(gaveUp.load(), 7);
}

SourceFile listedFile(std::size_t i, std::uint64_t size) {
    SourceFile f;
    f.entryName = "DATA/f" + std::to_string(i);
    f.size = size;
    return f;
}

TEST(WalkFeed, EveryFileReachesOneBatchInWalkOrder) {
    // Files of mixed sizes, so batches close by count and by bytes; workers outnumber what
    // the walk keeps them busy with. Both limits the builds use.
    constexpr std::size_t kFiles = 5000;
    for (const WalkFeed::BatchLimits limits : {WalkFeed::kCodedBatch, WalkFeed::kStoredBatch}) {
        SCOPED_TRACE(testing::Message() << limits.files << " files, " << limits.bytes << " bytes");
        WalkFeed feed(limits);
        std::vector<std::vector<std::string>> batches(kFiles);
        std::vector<std::jthread> workers;
        for (unsigned w = 0; w < 8; ++w) {
            workers.emplace_back([&] {
                while (std::optional<WalkFeed::Batch> b = feed.nextBatch()) {
                    EXPECT_LE(b->files.size(), limits.files);
                    for (const SourceFile& f : b->files) batches[b->index].push_back(f.entryName);
                }
            });
        }
        std::jthread walk([&] {
            for (std::size_t i = 0; i < kFiles; ++i)
                feed.add(listedFile(i, i % 7 == 0 ? limits.bytes / 3 : 100));
            feed.finish(nullptr);
        });
        std::size_t formed = 0;
        while (feed.waitForBatch(formed)) ++formed;
        workers.clear();
        std::size_t expected = 0;
        for (std::size_t b = 0; b < formed; ++b) {
            ASSERT_FALSE(batches[b].empty()) << "batch " << b;
            for (const std::string& name : batches[b])
                ASSERT_EQ(name, "DATA/f" + std::to_string(expected++));
        }
        EXPECT_EQ(expected, kFiles);
    }
}

TEST(WalkFeed, BatchesCloseAtTheirLimits) {
    for (const WalkFeed::BatchLimits limits : {WalkFeed::kCodedBatch, WalkFeed::kStoredBatch}) {
        SCOPED_TRACE(testing::Message() << limits.files << " files, " << limits.bytes << " bytes");
        WalkFeed feed(limits);
        std::size_t i = 0;
        // Small files close a batch by their number; the one left over and four files of a
        // quarter of the bytes close the next by their bytes; the last quarter stays alone.
        for (; i <= limits.files; ++i) feed.add(listedFile(i, 100));
        for (int q = 0; q < 5; ++q, ++i) feed.add(listedFile(i, limits.bytes / 4));
        feed.finish(nullptr);
        std::vector<std::size_t> sizes;
        while (std::optional<WalkFeed::Batch> b = feed.nextBatch())
            sizes.push_back(b->files.size());
        EXPECT_EQ(sizes, (std::vector<std::size_t>{limits.files, 5, 1}));
    }
}

TEST(WalkFeed, AbandonFreesWaitingWorkers) {
    WalkFeed feed;
    feed.add(listedFile(0, 1));  // one file: no batch can close while the walk goes on
    std::atomic<int> ended{0};
    std::vector<std::jthread> workers;
    for (unsigned w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            EXPECT_FALSE(feed.nextBatch().has_value());
            ++ended;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    feed.abandon();
    workers.clear();
    EXPECT_EQ(ended.load(), 4);
}

TEST(WorkerGate, WorkersBeyondTheOpenOnesWaitUntilWidenedOrShut) {
    WorkerGate gate(2, 4);
    std::atomic<unsigned> passed{0};
    std::atomic<unsigned> gaveUp{0};
    std::vector<std::jthread> workers;
    for (unsigned w = 0; w < 5; ++w) {  // worker 4 is beyond the gate's four
        workers.emplace_back([&, w] {
            if (gate.waitFor(w)) {
                passed |= 1u << w;
            } else {
                ++gaveUp;
            }
        });
    }
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    settle();
    EXPECT_EQ(passed.load(), 0b11u);
    gate.widen();
    settle();
    EXPECT_EQ(passed.load(), 0b111u);
    gate.widen();
    gate.widen();  // all four may work already
    settle();
    EXPECT_EQ(passed.load(), 0b1111u);
    EXPECT_EQ(gate.open(), 4u);
    EXPECT_TRUE(gate.allOpen());
    gate.shut();
    workers.clear();
    EXPECT_EQ(gaveUp.load(), 1u);
    EXPECT_FALSE(gate.waitFor(0));

    // Where the system cannot tell whether reads wait, every worker works at once, and the
    // results' window hears it.
    unsigned heard = 0;
    WorkerGate all(1, 6, [&](unsigned open) { heard = open; });
    EXPECT_FALSE(all.allOpen());
    all.openAll();
    EXPECT_TRUE(all.allOpen());
    EXPECT_EQ(all.open(), 6u);
    EXPECT_EQ(heard, 6u);
    EXPECT_TRUE(all.waitFor(5));
}

}  // namespace
}  // namespace kob
