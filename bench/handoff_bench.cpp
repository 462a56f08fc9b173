// What it costs to hand work from one processor to another, apart from the work: a word passed
// back and forth between two threads (a batch handed to a worker and its result handed back
// costs at least one such round trip), and a batch's coded bytes read by a thread other than the
// one that wrote them (the appending thread copying them into the archive) against the writer
// reading them itself. Every repetition starts a new partner thread, which the system may place
// on any processor, so the spread of the repetitions shows how far apart the processors it picks
// lie; on a virtual machine whose host moves its processors about, the spread changes from run
// to run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// One word on a cache line of its own, so that nothing else moves with it.
struct alignas(128) Turn {
    std::atomic<std::uint32_t> value{0};
};

void waitFor(const Turn& turn, std::uint32_t value) {
    while (turn.value.load(std::memory_order_acquire) != value) {
    }
}

// Round trips of one word between this thread and a partner: the time of one is the time the
// line takes to reach the other processor and come back.
void BM_RoundTrip(benchmark::State& state) {
    Turn turn;
    std::atomic<bool> done{false};
    std::thread partner([&] {
        std::uint32_t seen = 0;
        while (!done.load(std::memory_order_relaxed)) {
            const std::uint32_t now = turn.value.load(std::memory_order_acquire);
            if (now != seen && (now & 1U) != 0) {
                seen = now + 1;
                turn.value.store(seen, std::memory_order_release);
            }
        }
    });
    std::uint32_t next = 1;
    for (auto _ : state) {
        turn.value.store(next, std::memory_order_release);
        waitFor(turn, next + 1);
        next += 2;
    }
    done.store(true, std::memory_order_relaxed);
    partner.join();
}

// A batch's coded bytes: written on one processor, then summed (the reading half of a copy)
// either by the same thread or by a partner on another processor.
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;

std::uint64_t sum(const std::vector<std::uint64_t>& words) {
    return std::accumulate(words.begin(), words.end(), std::uint64_t{0});
}

void fill(std::vector<std::uint64_t>& words, std::uint64_t round) {
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = round * 31 + i;
}

void BM_ReadOwnBatch(benchmark::State& state) {
    std::vector<std::uint64_t> words(kBatchBytes / sizeof(std::uint64_t));
    std::uint64_t round = 0;
    for (auto _ : state) {
        fill(words, ++round);
        benchmark::DoNotOptimize(sum(words));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatchBytes));
}

void BM_ReadOthersBatch(benchmark::State& state) {
    std::vector<std::uint64_t> words(kBatchBytes / sizeof(std::uint64_t));
    Turn turn;  // odd: the partner filled the batch; even: this thread has read it
    std::atomic<bool> done{false};
    std::thread partner([&] {
        std::uint32_t round = 0;
        while (true) {
            while (turn.value.load(std::memory_order_acquire) != round) {
                if (done.load(std::memory_order_relaxed)) return;
            }
            fill(words, round + 1);
            turn.value.store(++round, std::memory_order_release);
            ++round;
        }
    });
    std::uint32_t round = 1;
    for (auto _ : state) {
        // The partner's fill is part of every round, as the own thread's is of BM_ReadOwnBatch,
        // so the difference between the two is the hand-off and the reading from afar.
        waitFor(turn, round);
        benchmark::DoNotOptimize(sum(words));
        turn.value.store(++round, std::memory_order_release);
        ++round;
    }
    done.store(true, std::memory_order_relaxed);
    partner.join();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBatchBytes));
}

double lowest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double highest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

void spread(benchmark::internal::Benchmark* b) {
    b->Repetitions(30)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", lowest)
        ->ComputeStatistics("max", highest);
}

}  // namespace

BENCHMARK(BM_RoundTrip)->Apply(spread)->MinTime(0.02);
BENCHMARK(BM_ReadOwnBatch)->Apply(spread)->MinTime(0.02);
BENCHMARK(BM_ReadOthersBatch)->Apply(spread)->MinTime(0.02);

BENCHMARK_MAIN();
