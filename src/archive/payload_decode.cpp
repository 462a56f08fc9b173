// Undoing a method string step by step, each step's output bounded before it is allocated;
// over a vector of its own, or over reused work buffers.
#include "archive/payload_decode.h"

#include "archive/payload_steps.h"
#include "codecs/prefix.h"
#include "codecs/rle.h"

namespace kob {

namespace {

// The bytes of one entry as its steps are undone: a vector of the caller's (and one more for
// each step's output), or reused work buffers.
struct VectorSteps {
    std::vector<std::uint8_t>& bytes;
    std::vector<std::uint8_t> output;

    std::size_t size() const noexcept { return bytes.size(); }
    std::span<const std::uint8_t> current() const noexcept { return bytes; }
    CodecStatus rle(std::size_t expected, std::size_t bound) {
        return rleDecode(bytes, expected, output, bound);
    }
    CodecStatus prefix(std::size_t bound) { return prefixDecode(bytes, 0, output, bound); }
    CodecStatus prefixCounted(std::size_t length, std::size_t& completed) {
        return prefixDecodeCounted(bytes, length, output, completed);
    }
    void advance() noexcept { bytes.swap(output); }
};

struct WorkSteps {
    WorkBuffers& wb;

    std::size_t size() const noexcept { return wb.input.size(); }
    std::span<const std::uint8_t> current() const noexcept { return wb.input; }
    CodecStatus rle(std::size_t expected, std::size_t bound) {
        return rleDecode(wb, expected, bound);
    }
    CodecStatus prefix(std::size_t bound) { return prefixDecode(wb, 0, bound); }
    CodecStatus prefixCounted(std::size_t length, std::size_t& completed) {
        return prefixDecodeCounted(wb, length, completed);
    }
    void advance() noexcept { wb.advance(); }
};

// A payload that only a check reads: held elsewhere, and copied into the work buffers only
// when a step before the last has to decode it.
struct HeldSteps {
    std::span<const std::uint8_t> payload;
    WorkBuffers& wb;
    bool inBuffers;

    HeldSteps(std::span<const std::uint8_t> bytes, WorkBuffers& buffers)
        : payload(bytes), wb(buffers), inBuffers(bytes.data() == buffers.input.data()) {}

    std::size_t size() const noexcept { return inBuffers ? wb.input.size() : payload.size(); }
    std::span<const std::uint8_t> current() const noexcept {
        return inBuffers ? std::span<const std::uint8_t>(wb.input) : payload;
    }
    WorkSteps buffered() {
        if (!inBuffers) wb.input.assign(payload.begin(), payload.end());
        inBuffers = true;
        return {wb};
    }
    CodecStatus rle(std::size_t expected, std::size_t bound) {
        return buffered().rle(expected, bound);
    }
    CodecStatus prefix(std::size_t bound) { return buffered().prefix(bound); }
    CodecStatus prefixCounted(std::size_t length, std::size_t& completed) {
        return buffered().prefixCounted(length, completed);
    }
    void advance() noexcept { wb.advance(); }
};

// The last step of a check: the status and output length that undoing it would give.
CodecStatus checkStep(const PayloadPlan& plan, std::size_t i, std::span<const std::uint8_t> in,
                      std::size_t& length) {
    const auto bound = static_cast<std::size_t>(plan.bounds[i]);
    if (plan.steps[i] == '1') return rleCheck(in, stepExpectedLength(plan, i), bound, length);
    if (plan.originalSize && *plan.originalSize != 0)
        return prefixCheck(in, *plan.originalSize, *plan.originalSize, length);
    return prefixCheck(in, 0, bound, length);
}

// With `checkOnly`, the last step is walked without making its output.
template <class Steps>
std::string undoSteps(Steps&& steps, const PayloadPlan& plan, bool checkOnly = false) {
    std::string cause = precheckPayload(plan, steps.size());
    if (!cause.empty() || plan.steps.empty()) return cause;

    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const auto bound = static_cast<std::size_t>(plan.bounds[i]);
        const bool last = i + 1 == plan.steps.size();
        if (checkOnly && last) {
            std::size_t length = 0;
            const CodecStatus status = checkStep(plan, i, steps.current(), length);
            if (status != CodecStatus::ok) return stepFailure(plan, i, status);
            return resultFailure(plan, length);
        }
        CodecStatus status = CodecStatus::ok;
        if (plan.steps[i] == '1') {
            status = steps.rle(stepExpectedLength(plan, i), bound);
        } else if (last && plan.originalSize && *plan.originalSize != 0) {
            // The known size: one walk instead of counting the codes first; a stream that
            // completes fewer codes is refused below, as a counted one would be.
            std::size_t completed = 0;
            status = steps.prefixCounted(*plan.originalSize, completed);
        } else {
            status = steps.prefix(bound);
        }
        if (status != CodecStatus::ok) return stepFailure(plan, i, status);
        steps.advance();
    }
    return resultFailure(plan, steps.size());
}

}  // namespace

std::string decodePayload(std::vector<std::uint8_t>& bytes, std::string_view methodString,
                          std::optional<std::uint32_t> originalSize, std::size_t maxSize) {
    return undoSteps(VectorSteps{bytes, {}}, planPayload(methodString, originalSize, maxSize));
}

std::string decodePayload(WorkBuffers& wb, const PayloadPlan& plan) {
    return undoSteps(WorkSteps{wb}, plan);
}

std::string checkPayload(std::span<const std::uint8_t> payload, WorkBuffers& wb,
                         const PayloadPlan& plan) {
    return undoSteps(HeldSteps(payload, wb), plan, true);
}

}  // namespace kob
