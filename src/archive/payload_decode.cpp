// Undoing a method string step by step, each step's output bounded before it is allocated.
#include "archive/payload_decode.h"

#include "archive/payload_steps.h"
#include "codecs/prefix.h"
#include "codecs/rle.h"

namespace kob {

std::string decodePayload(std::vector<std::uint8_t>& bytes, std::string_view methodString,
                          std::optional<std::uint32_t> originalSize, std::size_t maxSize) {
    const PayloadPlan plan = planPayload(methodString, originalSize, maxSize);
    std::string cause = precheckPayload(plan, bytes.size());
    if (!cause.empty() || plan.steps.empty()) return cause;

    std::vector<std::uint8_t> output;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const auto bound = static_cast<std::size_t>(plan.bounds[i]);
        // Given a length, the rank-prefix decoder fills the tail of a stream that ends early
        // with zeros; counting the codes and comparing the result catches that.
        const CodecStatus status =
            plan.steps[i] == '1' ? rleDecode(bytes, stepExpectedLength(plan, i), output, bound)
                                 : prefixDecode(bytes, 0, output, bound);
        if (status != CodecStatus::ok) return stepFailure(plan, i, status);
        bytes.swap(output);
    }
    return resultFailure(plan, bytes.size());
}

}  // namespace kob
