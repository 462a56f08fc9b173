// OrderedResults: hands results made by a pool of workers to one consumer in index order,
// with at most `window` results in flight, so memory stays bounded however many items there are.
// The window may start narrower and widen, as more workers join.
//
// A worker waiting for room waits on the condition of the slot its item goes to, so taking a
// result wakes the one worker whose item now fits: a broadcast to all of them at every take made
// each idle worker wake, find no room and sleep again.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kob {

template <typename Result>
class OrderedResults {
  public:
    // `open`: the window to start with, at most `window`.
    explicit OrderedResults(std::size_t window, std::size_t open = 0)
        : slots_(window),
          roomFreed_(std::make_unique<std::condition_variable[]>(window)),
          open_(open == 0 ? window : std::min(open, window)) {}

    // Worker side: blocks until item `i` fits the window; false once stopped.
    bool waitForRoom(std::size_t i) {
        std::unique_lock lock(mutex_);
        roomFreed_[i % slots_.size()].wait(lock, [&] { return stopped_ || i < consumed_ + open_; });
        return !stopped_;
    }

    // The window becomes `open` results wide (never narrower, nor wider than it was made).
    void widen(std::size_t open) {
        std::size_t from = 0;
        std::size_t to = 0;
        {
            std::lock_guard lock(mutex_);
            open = std::min(open, slots_.size());
            if (open <= open_) return;
            from = consumed_ + open_;
            to = consumed_ + open;
            open_ = open;
        }
        // The items that fit now; each waits on its own slot.
        for (std::size_t i = from; i < to; ++i) roomFreed_[i % slots_.size()].notify_all();
    }

    void put(std::size_t i, Result&& result) {
        bool wanted = false;
        {
            std::lock_guard lock(mutex_);
            slots_[i % slots_.size()] = std::move(result);
            wanted = i == consumed_;
        }
        // The consumer takes results in order: only the one it waits for can wake it.
        if (wanted) resultReady_.notify_one();
    }

    // Consumer side: blocks until result `i` is there; nullopt once stopped.
    std::optional<Result> take(std::size_t i) {
        std::unique_lock lock(mutex_);
        std::optional<Result>& slot = slots_[i % slots_.size()];
        resultReady_.wait(lock, [&] { return stopped_ || slot.has_value(); });
        if (!slot) return std::nullopt;
        std::optional<Result> result = std::move(slot);
        slot.reset();
        ++consumed_;
        const std::size_t fits = i + open_;  // the only item that now fits
        lock.unlock();
        roomFreed_[fits % slots_.size()].notify_all();
        return result;
    }

    // Wakes everyone; waiting workers give up and take() returns nullopt.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        for (std::size_t k = 0; k < slots_.size(); ++k) roomFreed_[k].notify_all();
        resultReady_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::vector<std::optional<Result>> slots_;
    std::unique_ptr<std::condition_variable[]> roomFreed_;  // one per slot
    std::condition_variable resultReady_;
    std::size_t open_;  // the window now, at most slots_.size()
    std::size_t consumed_ = 0;
    bool stopped_ = false;
};

}  // namespace kob
