// BufferPool: byte buffers handed back after use, so that reading the next file reuses memory
// that is already mapped instead of faulting in fresh pages for every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "codecs/byte_buffer.h"

namespace kob {

class BufferPool {
  public:
    // Keeps at most `capacity` idle buffers; the pool never holds more than the build has had
    // in flight at once, so it does not raise the build's peak memory.
    explicit BufferPool(std::size_t capacity) : capacity_(capacity) {}

    ByteBuffer acquire() {
        std::lock_guard lock(mutex_);
        if (idle_.empty()) return {};
        ByteBuffer buffer = std::move(idle_.back());
        idle_.pop_back();
        return buffer;
    }

    void release(ByteBuffer&& buffer) {
        buffer.clear();
        // A block of a file larger than what the workers keep would hold memory for nothing.
        if (buffer.capacity() == 0 || buffer.capacity() > kKeptCapacity) return;
        std::lock_guard lock(mutex_);
        if (idle_.size() < capacity_) idle_.push_back(std::move(buffer));
    }

    static constexpr std::size_t kKeptCapacity = std::size_t{4} << 20;

  private:
    std::mutex mutex_;
    std::size_t capacity_;
    std::vector<ByteBuffer> idle_;
};

}  // namespace kob
