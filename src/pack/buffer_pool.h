// BufferPool: byte buffers handed back after use, so that reading the next file reuses memory
// that is already mapped instead of faulting in fresh pages for every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kob {

class BufferPool {
  public:
    // Keeps at most `capacity` idle buffers; the pool never holds more than the build has had
    // in flight at once, so it does not raise the build's peak memory.
    explicit BufferPool(std::size_t capacity) : capacity_(capacity) {}

    std::vector<std::uint8_t> acquire() {
        std::lock_guard lock(mutex_);
        if (idle_.empty()) return {};
        std::vector<std::uint8_t> buffer = std::move(idle_.back());
        idle_.pop_back();
        return buffer;
    }

    void release(std::vector<std::uint8_t>&& buffer) {
        buffer.clear();
        if (buffer.capacity() == 0) return;
        std::lock_guard lock(mutex_);
        if (idle_.size() < capacity_) idle_.push_back(std::move(buffer));
    }

  private:
    std::mutex mutex_;
    std::size_t capacity_;
    std::vector<std::vector<std::uint8_t>> idle_;
};

}  // namespace kob
