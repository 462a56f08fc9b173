// WorkBuffers: the input and output blocks that one transform step reads and writes.
// Each build (or each worker of a build) owns its own for the whole build, so the codecs stay
// reentrant and the memory, once faulted in, serves every file that follows.
#pragma once

#include <cstddef>

#include "codecs/byte_buffer.h"

namespace kob {

struct WorkBuffers {
    ByteBuffer input;
    ByteBuffer output;

    // Storage beyond this is given back at once: only files below the streaming size go
    // through these buffers whole, so a larger block is a one-off that would otherwise stay.
    static constexpr std::size_t kKeptCapacity = std::size_t{4} << 20;

    // Makes the last step's output the next step's input; the old input's storage becomes the
    // next output, so a chain of steps allocates nothing once the buffers have grown.
    void advance() noexcept {
        input.swap(output);
        output.clear();
        if (output.capacity() > kKeptCapacity) ByteBuffer().swap(output);
    }
};

}  // namespace kob
