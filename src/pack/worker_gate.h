// WorkerGate: how many of a build's workers may take work. A build that only stores reads from
// memory, when its files are there, as fast with a few workers as with one per processor (the
// walk and the appending thread set the pace), and every further processor costs CPU time;
// once a read has to wait for the disk, more workers keep more reads in flight.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

namespace kob {

class WorkerGate {
  public:
    // `open` of `workers` may work from the start; `onWidened` hears how many may work after
    // each widening, on the thread that widened.
    WorkerGate(unsigned open, unsigned workers, std::function<void(unsigned)> onWidened = {})
        : open_(std::min(open, workers)),
          workers_(workers),
          onWidened_(std::move(onWidened)),
          allOpen_(open_ == workers_) {}

    // Blocks worker `w` (numbered from 0) until it may work; false once shut.
    bool waitFor(unsigned w) {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return shut_ || w < open_; });
        return !shut_;
    }

    // One more worker may work, until all of them may.
    void widen() { openMore(1); }

    // Every worker may work.
    void openAll() { openMore(std::numeric_limits<unsigned>::max()); }

    // True once every worker may work, so that nothing need ask for more; without a lock.
    bool allOpen() const noexcept { return allOpen_.load(std::memory_order_relaxed); }

    // For a gate made with none open while its workers start: only the first `workers` of them
    // did (the system may refuse a thread), so the gate opens to no more than them; `open` of
    // them may work now.
    void started(unsigned workers, unsigned open) {
        {
            std::lock_guard lock(mutex_);
            workers_ = std::min(workers_, workers);
        }
        openMore(open);
    }

    // Workers still waiting give up.
    void shut() {
        {
            std::lock_guard lock(mutex_);
            shut_ = true;
        }
        opened_.notify_all();
    }

    unsigned open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

  private:
    void openMore(unsigned more) {
        unsigned open = 0;
        {
            std::lock_guard lock(mutex_);
            if (open_ == workers_) return;
            open = open_ += std::min(more, workers_ - open_);
            allOpen_.store(open_ == workers_, std::memory_order_relaxed);
        }
        opened_.notify_all();
        if (onWidened_) onWidened_(open);
    }

    mutable std::mutex mutex_;
    std::condition_variable opened_;
    unsigned open_;
    unsigned workers_;
    const std::function<void(unsigned)> onWidened_;
    std::atomic<bool> allOpen_;
    bool shut_ = false;
};

}  // namespace kob
