// OrderedResults: hands results made by a pool of workers to one consumer in index order,
// with at most `window` results in flight, so memory stays bounded however many items there are.
// The window may start narrower and widen, as more workers join.
//
// A worker waiting for room waits on the condition of the slot its item goes to, so taking a
// result wakes the one worker whose item now fits: a broadcast to all of them at every take made
// each idle worker wake, find no room and sleep again.
//
// An item may come in parts, each handed on as it is made. A part waits in the item's slot
// until the consumer takes it, and the next part of the item waits for that room: an item
// holds at most the part in its slot and the one its worker makes, however large it grows,
// and a worker whose item is far ahead of the consumer goes on with one part handed on.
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

    // The last (or only) part of item `i`; blocks while the part before it waits to be taken.
    void put(std::size_t i, Result&& result) { place(i, std::move(result), true); }

    // A part of item `i` that more parts follow; blocks while the part before it waits to be
    // taken. False once stopped.
    bool putPart(std::size_t i, Result&& part) { return place(i, std::move(part), false); }

    // Consumer side: blocks until the next part of item `i` is there; nullopt once stopped.
    // `last` tells whether it was the item's last part: until then, the next take is of `i`
    // again.
    std::optional<Result> take(std::size_t i, bool* last = nullptr) {
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[i % slots_.size()];
        resultReady_.wait(lock, [&] { return stopped_ || slot.result.has_value(); });
        if (!slot.result) return std::nullopt;
        std::optional<Result> result = std::move(slot.result);
        slot.result.reset();
        if (last) *last = slot.last;
        // A part: the item's next part may come. The last: the next item fits.
        std::size_t wake = i;
        if (slot.last) {
            ++consumed_;
            wake = i + open_;  // the only item that now fits
        }
        lock.unlock();
        roomFreed_[wake % slots_.size()].notify_all();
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
    struct Slot {
        std::optional<Result> result;
        bool last = true;
    };

    bool place(std::size_t i, Result&& result, bool last) {
        bool wanted = false;
        {
            std::unique_lock lock(mutex_);
            Slot& slot = slots_[i % slots_.size()];
            roomFreed_[i % slots_.size()].wait(lock, [&] { return stopped_ || !slot.result; });
            if (stopped_) return false;
            slot.result = std::move(result);
            slot.last = last;
            wanted = i == consumed_;
        }
        // The consumer takes results in order: only the one it waits for can wake it.
        if (wanted) resultReady_.notify_one();
        return true;
    }

    std::mutex mutex_;
    std::vector<Slot> slots_;
    // One per slot: for the item that fits it next, and for the worker of its part.
    std::unique_ptr<std::condition_variable[]> roomFreed_;
    std::condition_variable resultReady_;
    std::size_t open_;  // the window now, at most slots_.size()
    std::size_t consumed_ = 0;
    bool stopped_ = false;
};

}  // namespace kob
