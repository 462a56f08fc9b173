// WorkBuffers: the input and output blocks that one transform step reads and writes.
// Each build (or each worker of a build) owns its own, so the codecs stay reentrant.
#pragma once

#include <cstdint>
#include <vector>

namespace kob {

struct WorkBuffers {
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;

    // Makes the last step's output the next step's input and releases the old input at once:
    // a step's output can be nearly twice its input, so keeping the storage of the step before
    // would hold three generations of a large file at the same time.
    void advance() noexcept {
        input.swap(output);
        output = std::vector<std::uint8_t>();
    }
};

}  // namespace kob
