// The decoding plan of a method string: step bounds, checks before decoding, failure causes.
#include "archive/payload_steps.h"

#include <algorithm>

#include "archive/format.h"
#include "archive/methods.h"

namespace kob {

namespace {

constexpr std::uint64_t kRunPacketSize = 2;
constexpr std::uint64_t kMaxRunCount = 255;
// A rank-prefix stream: 4-byte bit count, 1-byte table length, up to 256 table bytes, and at
// most 16 code bits (2 bytes) per source byte, plus the final partial byte.
constexpr std::uint64_t kPrefixOverhead = 4 + 1 + 256 + 1;
constexpr std::uint64_t kPrefixBytesPerSourceByte = 2;
// A run-length stream is longest for one literal byte between runs of two (5 bytes for 3);
// twice the source plus a lone literal packet covers every case.
constexpr std::uint64_t kRunLengthOverhead = 3;
constexpr std::uint64_t kRunLengthBytesPerSourceByte = 2;
// Decoding, every rank-prefix code takes at least one bit.
constexpr std::uint64_t kPrefixBytesPerStreamByte = 8;

// The longest output that encoding `sourceBound` bytes with `digit` can give.
std::uint64_t encodedBound(char digit, std::uint64_t sourceBound) {
    return digit == '1' ? kRunLengthBytesPerSourceByte * sourceBound + kRunLengthOverhead
                        : kPrefixBytesPerSourceByte * sourceBound + kPrefixOverhead;
}

// The longest output that decoding `streamBound` bytes with `digit` can give.
std::uint64_t decodedBound(char digit, std::uint64_t streamBound) {
    return digit == '1' ? kMaxRunCount * (streamBound / kRunPacketSize)
                        : kPrefixBytesPerStreamByte * streamBound;
}

const char* codecName(char digit) {
    return digit == '1' ? "run-length" : "rank-prefix";
}

std::string sizeWord(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

PayloadPlan planPayload(std::string_view methodString, std::optional<std::uint32_t> originalSize,
                        std::size_t maxSize) {
    PayloadPlan plan;
    plan.originalSize = originalSize;
    plan.maxSize = maxSize;
    if (!isStoredMethod(methodString)) {
        for (const char c : methodString) {
            if (c == '1' || c == '2') plan.steps += c;
        }
    }
    if (plan.steps.empty()) return plan;
    // Each step's output is the input the next encoder saw, so it is bounded by what that
    // encoder makes of the bound of the step after it; the last step's bound is the entry.
    // The limit is on the entry, not on the steps before it: a rank-prefix stream of many
    // distinct values, or a run-length stream of bytes without runs, is longer than the entry
    // it codes, and an entry of exactly the limit must still read. Those steps are held to
    // the format's limit at most.
    plan.bounds.resize(plan.steps.size());
    plan.bounds.back() = originalSize ? *originalSize : maxSize;
    const std::uint64_t stepCap = std::max<std::uint64_t>(maxSize, format::kMaxEntrySize);
    for (std::size_t i = plan.steps.size() - 1; i-- > 0;) {
        plan.bounds[i] = std::min(stepCap, encodedBound(plan.steps[i + 1], plan.bounds[i + 1]));
    }
    return plan;
}

std::string precheckPayload(const PayloadPlan& plan, std::uint64_t storedSize) {
    const auto& original = plan.originalSize;
    if (original && *original > plan.maxSize) {
        return "its original size of " + sizeWord(*original) + " exceeds the limit of " +
               sizeWord(plan.maxSize);
    }
    if (plan.steps.empty()) {
        if (original && storedSize != *original) {
            return "is stored in " + sizeWord(storedSize) + ", but its original size is " +
                   sizeWord(*original);
        }
        if (storedSize > plan.maxSize) {
            return "it is " + sizeWord(storedSize) + " long, more than the limit of " +
                   sizeWord(plan.maxSize);
        }
        return {};
    }
    // The run-length decoder checks a given length exactly; a stream too short to reach it
    // is refused here, before anything of that length is allocated.
    if (stepExpectedLength(plan, 0) != 0 && *original > decodedBound('1', storedSize)) {
        return "its run-length stream of " + sizeWord(storedSize) +
               " cannot decode to its original size of " + sizeWord(*original);
    }
    return {};
}

std::size_t stepExpectedLength(const PayloadPlan& plan, std::size_t step) {
    const bool loneRunLength = plan.steps.size() == 1 && plan.steps[step] == '1';
    return loneRunLength && plan.originalSize ? *plan.originalSize : 0;
}

std::string stepFailure(const PayloadPlan& plan, std::size_t step, CodecStatus status) {
    const char digit = plan.steps[step];
    const bool last = step + 1 == plan.steps.size();
    const auto& original = plan.originalSize;
    if (original && last &&
        (status == CodecStatus::outputLimit || status == CodecStatus::lengthMismatch)) {
        return std::string(codecName(digit)) + " stream does not decode to its original size of " +
               sizeWord(*original);
    }
    if (status == CodecStatus::outputLimit) {
        if (original) {
            return std::string(codecName(digit)) +
                   " decoding gives more bytes than its original size of " + sizeWord(*original) +
                   " allows";
        }
        // A step before the last passed what any entry within the limit codes to.
        return std::string(codecName(digit)) + " decoding gives more than the limit of " +
               sizeWord(plan.maxSize);
    }
    return std::string(codecName(digit)) + " decoding failed: " + describe(status);
}

std::string resultFailure(const PayloadPlan& plan, std::uint64_t produced) {
    if (plan.originalSize && produced != *plan.originalSize) {
        return "decodes to " + sizeWord(produced) + ", but its original size is " +
               sizeWord(*plan.originalSize);
    }
    return {};
}

std::uint64_t peakStepSize(const PayloadPlan& plan, std::uint64_t storedSize) {
    std::uint64_t peak = storedSize;
    std::uint64_t input = storedSize;
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        input = std::min(plan.bounds[i], decodedBound(plan.steps[i], input));
        peak = std::max(peak, input);
    }
    return peak;
}

}  // namespace kob
