// OrderedResults: hands results made by a pool of workers to one consumer in index order,
// with at most `window` results in flight, so memory stays bounded however many items there are.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace kob {

template <typename Result>
class OrderedResults {
  public:
    explicit OrderedResults(std::size_t window) : slots_(window) {}

    // Worker side: blocks until item `i` fits the window; false once stopped.
    bool waitForRoom(std::size_t i) {
        std::unique_lock lock(mutex_);
        roomFreed_.wait(lock, [&] { return stopped_ || i < consumed_ + slots_.size(); });
        return !stopped_;
    }

    void put(std::size_t i, Result&& result) {
        {
            std::lock_guard lock(mutex_);
            slots_[i % slots_.size()] = std::move(result);
        }
        resultReady_.notify_all();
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
        lock.unlock();
        roomFreed_.notify_all();
        return result;
    }

    // Wakes everyone; waiting workers give up and take() returns nullopt.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        roomFreed_.notify_all();
        resultReady_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable roomFreed_;
    std::condition_variable resultReady_;
    std::vector<std::optional<Result>> slots_;
    std::size_t consumed_ = 0;
    bool stopped_ = false;
};

}  // namespace kob
