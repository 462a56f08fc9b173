// WorkBuffers: the input and output blocks that one transform step reads and writes.
// Each build (or each worker of a build) owns its own, so the codecs stay reentrant.
#pragma once

#include <cstdint>
#include <vector>

namespace kob {

struct WorkBuffers {
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;

    // Makes the last step's output the next step's input. The old input's storage is kept as
    // the next output, so a pipeline of several steps allocates at most twice.
    void advance() noexcept {
        input.swap(output);
        output.clear();
    }
};

}  // namespace kob
