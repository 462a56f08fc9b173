// Undoing a method string step by step, each step's output bounded before it is allocated.
#include "archive/payload_decode.h"

#include <algorithm>

#include "archive/methods.h"
#include "codecs/prefix.h"
#include "codecs/rle.h"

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

// The longest output that encoding `sourceBound` bytes with `digit` can give.
std::uint64_t encodedBound(char digit, std::uint64_t sourceBound) {
    return digit == '1' ? kRunLengthBytesPerSourceByte * sourceBound + kRunLengthOverhead
                        : kPrefixBytesPerSourceByte * sourceBound + kPrefixOverhead;
}

const char* codecName(char digit) {
    return digit == '1' ? "run-length" : "rank-prefix";
}

std::string sizeWord(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

}  // namespace

std::string decodePayload(std::vector<std::uint8_t>& bytes, std::string_view methodString,
                          std::optional<std::uint32_t> originalSize, std::size_t maxSize) {
    if (originalSize && *originalSize > maxSize) {
        return "its original size of " + sizeWord(*originalSize) + " exceeds the limit of " +
               sizeWord(maxSize);
    }
    std::string steps;
    if (!isStoredMethod(methodString)) {
        for (const char c : methodString) {
            if (c == '1' || c == '2') steps += c;
        }
    }
    if (steps.empty()) {
        if (originalSize && bytes.size() != *originalSize) {
            return "is stored in " + sizeWord(bytes.size()) + ", but its original size is " +
                   sizeWord(*originalSize);
        }
        return {};
    }

    // Each step's output is the input the next encoder saw, so it is bounded by what that
    // encoder makes of the bound of the step after it; the last step's bound is the entry.
    const std::uint64_t finalBound = originalSize ? *originalSize : maxSize;
    std::vector<std::uint64_t> bounds(steps.size());
    bounds.back() = finalBound;
    for (std::size_t i = steps.size() - 1; i-- > 0;) {
        bounds[i] = std::min<std::uint64_t>(maxSize, encodedBound(steps[i + 1], bounds[i + 1]));
    }

    std::vector<std::uint8_t> output;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const char digit = steps[i];
        const auto bound = static_cast<std::size_t>(bounds[i]);
        CodecStatus status;
        if (digit == '1' && steps.size() == 1 && originalSize) {
            // The run-length decoder checks a given length exactly; a stream too short to
            // reach it is refused here, before anything of that length is allocated.
            if (*originalSize > kMaxRunCount * (bytes.size() / kRunPacketSize)) {
                return "its run-length stream of " + sizeWord(bytes.size()) +
                       " cannot decode to its original size of " + sizeWord(*originalSize);
            }
            status = rleDecode(bytes, *originalSize, output, bound);
        } else if (digit == '1') {
            status = rleDecode(bytes, 0, output, bound);
        } else {
            // Given a length, the rank-prefix decoder fills the tail of a stream that ends
            // early with zeros; counting the codes and comparing the result catches that.
            status = prefixDecode(bytes, 0, output, bound);
        }
        const bool last = i + 1 == steps.size();
        if (originalSize && last &&
            (status == CodecStatus::outputLimit || status == CodecStatus::lengthMismatch)) {
            return std::string(codecName(digit)) +
                   " stream does not decode to its original size of " + sizeWord(*originalSize);
        }
        if (status == CodecStatus::outputLimit) {
            if (originalSize) {
                return std::string(codecName(digit)) +
                       " decoding gives more bytes than its original size of " +
                       sizeWord(*originalSize) + " allows";
            }
            return std::string(codecName(digit)) + " decoding gives more than the limit of " +
                   sizeWord(bound);
        }
        if (status != CodecStatus::ok) {
            return std::string(codecName(digit)) + " decoding failed: " + describe(status);
        }
        bytes.swap(output);
    }
    if (originalSize && bytes.size() != *originalSize) {
        return "decodes to " + sizeWord(bytes.size()) + ", but its original size is " +
               sizeWord(*originalSize);
    }
    return {};
}

}  // namespace kob
