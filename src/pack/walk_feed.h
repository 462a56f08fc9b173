// WalkFeed: the files a walk finds, handed on as it finds them, in batches of neighbouring
// files for the workers, and what the build shows of the listing so far.
//
// Workers and the appending thread wait on separate conditions, and a closable batch wakes
// one worker, which passes the word on when another batch can close: with one condition and
// a broadcast at every batch, each batch woke every idle worker, and on 15 cores the
// wake-ups were over a fifth of a stored pack's CPU time.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "pack/source_walk.h"

namespace kob {

class WalkFeed {
  public:
    // Batches spare a tree of many small files a lock round trip per file. A batch closes at
    // a number of files or once it holds a number of bytes: the memory that its files are
    // read into is touched for each batch in flight, and small batches keep that memory small
    // and warm (4 MiB batches made a third more page faults and a tenth more CPU time in a
    // stored pack of 7,000 icons).
    struct BatchLimits {
        std::size_t files;
        std::uint64_t bytes;
    };
    // Batches of files that are coded: larger ones cost a version 3 pack of 20,000 files of
    // 4 KiB a tenth more wall time (the appending thread waits longer for the batch in walk
    // order), for 2% less CPU time.
    static constexpr BatchLimits kCodedBatch{64, std::uint64_t{256} << 10};
    // Batches of files that are only read and stored: a file's work is a few system calls, so
    // the hand-over to a worker costs more beside it. Twice the coded batches took the CPU
    // time of a stored pack of 20,000 files of 4 KiB from 327 to 309 ms, and of 100,000 from
    // 1,456 to 1,385 ms, the wall time unchanged (21 runs in turns); four times took 308 ms,
    // but its wall time rose by a fifth.
    static constexpr BatchLimits kStoredBatch{128, std::uint64_t{512} << 10};
    static constexpr std::uint64_t kMaxBatchBytes = std::max(kCodedBatch.bytes, kStoredBatch.bytes);

    explicit WalkFeed(BatchLimits limits = kCodedBatch) : limits_(limits) {}

    struct Batch {
        std::size_t index = 0;  // batches are numbered in walk order from 0
        std::vector<SourceFile> files;
    };
    struct Listed {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        bool finished = false;
    };

    const BatchLimits& limits() const noexcept { return limits_; }

    // Walk side.
    void add(SourceFile&& file) {
        bool nowClosable = false;
        {
            std::lock_guard lock(mutex_);
            const bool wasClosable = batchClosable();
            ++listed_.files;
            listed_.bytes += file.size;
            pendingBytes_ += file.size;
            pending_.push_back(std::move(file));
            nowClosable = !wasClosable && batchClosable();
        }
        // Workers wait only while no batch can close, so the word goes out when one first
        // can. Once the walk is ahead, every further file would otherwise wake a waiting
        // worker: a system call and a switch per file.
        if (nowClosable) batchClosable_.notify_one();
    }

    // The walk is over, complete when `failure` is empty.
    void finish(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex_);
            listed_.finished = true;
            failure_ = std::move(failure);
        }
        batchClosable_.notify_all();
        progress_.notify_all();
    }

    // Consumer side: the next batch, once it closes (at its limits, or the walk over);
    // nothing once every file is in a batch or the walk failed.
    std::optional<Batch> nextBatch() {
        std::unique_lock lock(mutex_);
        batchClosable_.wait(
            lock, [&] { return abandoned_ || failure_ || batchClosable() || listed_.finished; });
        if (abandoned_ || failure_ || pending_.empty()) return std::nullopt;
        Batch batch;
        batch.index = formed_++;
        std::uint64_t bytes = 0;
        while (!pending_.empty() && batch.files.size() < limits_.files && bytes < limits_.bytes) {
            bytes += pending_.front().size;
            batch.files.push_back(std::move(pending_.front()));
            pending_.pop_front();
        }
        pendingBytes_ -= bytes;
        // Another batch that can close already (the walk ran ahead), or the last files once
        // the walk is over: the next worker goes for it.
        const bool more = batchClosable() || (listed_.finished && !pending_.empty());
        lock.unlock();
        if (more) batchClosable_.notify_one();
        progress_.notify_all();  // for waitForBatch
        return batch;
    }

    // Consumer side: true once batch `index` is formed; false when there will be none.
    // Throws what ended the walk.
    bool waitForBatch(std::size_t index) {
        std::unique_lock lock(mutex_);
        progress_.wait(lock, [&] {
            return failure_ || formed_ > index || (listed_.finished && pending_.empty());
        });
        if (failure_) std::rethrow_exception(failure_);
        return formed_ > index;
    }

    // The listing so far. Throws what ended the walk.
    Listed listed() const {
        std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
        return listed_;
    }

    // Waits for the walk to end. Throws what ended it.
    void waitFinished() {
        std::unique_lock lock(mutex_);
        progress_.wait(lock, [&] { return listed_.finished; });
        if (failure_) std::rethrow_exception(failure_);
    }

    // The consumers give up: waiting workers get no further batch.
    void abandon() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        batchClosable_.notify_all();
    }

  private:
    bool batchClosable() const noexcept {
        return pending_.size() >= limits_.files || pendingBytes_ >= limits_.bytes;
    }

    const BatchLimits limits_;

    mutable std::mutex mutex_;
    std::condition_variable batchClosable_;  // workers, in nextBatch
    std::condition_variable progress_;       // the appending thread: a batch formed, the walk over
    std::deque<SourceFile> pending_;         // listed, in no batch yet
    std::uint64_t pendingBytes_ = 0;
    std::size_t formed_ = 0;  // batches handed out
    Listed listed_;
    std::exception_ptr failure_;
    bool abandoned_ = false;
};

}  // namespace kob
