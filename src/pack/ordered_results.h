// OrderedResults: hands results made by a pool of workers to one consumer in index order,
// with at most `window` results in flight, so memory stays bounded however many items there are.
//
// A worker waiting for room waits on the condition of the slot its item goes to, so taking a
// result wakes the one worker that the freed slot is for: a broadcast to all of them at every
// take made each idle worker wake, find no room and sleep again.
#pragma once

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
    explicit OrderedResults(std::size_t window)
        : slots_(window), roomFreed_(std::make_unique<std::condition_variable[]>(window)) {}

    // Worker side: blocks until item `i` fits the window; false once stopped.
    bool waitForRoom(std::size_t i) {
        std::unique_lock lock(mutex_);
        roomFreed_[i % slots_.size()].wait(
            lock, [&] { return stopped_ || i < consumed_ + slots_.size(); });
        return !stopped_;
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
        lock.unlock();
        // The freed slot is item i + window's, the only item that now fits.
        roomFreed_[i % slots_.size()].notify_all();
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
    std::size_t consumed_ = 0;
    bool stopped_ = false;
};

}  // namespace kob
