// Undoing a method string step by step, each step's output bounded before it is allocated;
// over a vector of its own, or over reused work buffers.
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
        const bool last = i + 1 == plan.steps.size();
        CodecStatus status = CodecStatus::ok;
        if (plan.steps[i] == '1') {
            status = rleDecode(bytes, stepExpectedLength(plan, i), output, bound);
        } else if (last && plan.originalSize && *plan.originalSize != 0) {
            // The known size: one walk instead of counting the codes first; a stream that
            // completes fewer codes is refused below, as a counted one would be.
            std::size_t completed = 0;
            status = prefixDecodeCounted(bytes, *plan.originalSize, output, completed);
        } else {
            status = prefixDecode(bytes, 0, output, bound);
        }
        if (status != CodecStatus::ok) return stepFailure(plan, i, status);
        bytes.swap(output);
    }
    return resultFailure(plan, bytes.size());
}

std::string decodePayload(WorkBuffers& wb, std::string_view methodString,
                          std::optional<std::uint32_t> originalSize, std::size_t maxSize) {
    const PayloadPlan plan = planPayload(methodString, originalSize, maxSize);
    std::string cause = precheckPayload(plan, wb.input.size());
    if (!cause.empty() || plan.steps.empty()) return cause;

    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const auto bound = static_cast<std::size_t>(plan.bounds[i]);
        const bool last = i + 1 == plan.steps.size();
        CodecStatus status = CodecStatus::ok;
        if (plan.steps[i] == '1') {
            status = rleDecode(wb, stepExpectedLength(plan, i), bound);
        } else if (last && plan.originalSize && *plan.originalSize != 0) {
            // As above: one walk for the known size, a short stream refused below.
            std::size_t completed = 0;
            status = prefixDecodeCounted(wb, *plan.originalSize, completed);
        } else {
            status = prefixDecode(wb, 0, bound);
        }
        if (status != CodecStatus::ok) return stepFailure(plan, i, status);
        wb.advance();
    }
    return resultFailure(plan, wb.input.size());
}

}  // namespace kob
