// What undoing a method string takes, shared by the whole-payload and the streaming decoding:
// the decoding steps, the most bytes each may give, the checks that need no decoding, and the
// causes named when a step fails, so that both ways refuse a payload in the same words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codec_status.h"

namespace kob {

// The bounds of a plan's steps, held in place for up to four steps (an entry's method string
// has one or two), so that planning an entry allocates nothing: a verify plans every entry.
class StepBounds {
  public:
    void resize(std::size_t n) {
        size_ = n;
        if (n > kHeld) more_.resize(n);
    }
    std::uint64_t& operator[](std::size_t i) noexcept {
        return size_ > kHeld ? more_[i] : held_[i];
    }
    std::uint64_t operator[](std::size_t i) const noexcept {
        return size_ > kHeld ? more_[i] : held_[i];
    }
    std::uint64_t& back() noexcept { return (*this)[size_ - 1]; }

  private:
    static constexpr std::size_t kHeld = 4;
    std::array<std::uint64_t, kHeld> held_{};
    std::vector<std::uint64_t> more_;
    std::size_t size_ = 0;
};

struct PayloadPlan {
    std::string steps;  // '1' and '2' in decoding order; empty: bytes as stored
    StepBounds bounds;  // per step: the most bytes its output may have
    std::optional<std::uint32_t> originalSize;
    std::size_t maxSize = 0;
};

// The plan for `methodString` over an entry of `originalSize` (versions 2 and 3): the last
// step giving no more than the entry (at most `maxSize` bytes when its size is not known),
// and each step before it no more than an encoder could have made of the bytes that the next
// step's output bound allows, nor more than the format's limit.
PayloadPlan planPayload(std::string_view methodString, std::optional<std::uint32_t> originalSize,
                        std::size_t maxSize);

// Why a payload of `storedSize` bytes cannot decode under `plan`, seen before decoding
// anything; empty when nothing is seen.
std::string precheckPayload(const PayloadPlan& plan, std::uint64_t storedSize);

// The length step `step`'s decoder is given: the original size for a lone run-length step,
// which that decoder checks exactly; else 0 (counted from the stream).
std::size_t stepExpectedLength(const PayloadPlan& plan, std::size_t step);

// Why step `step` refused its input with `status` (not ok).
std::string stepFailure(const PayloadPlan& plan, std::size_t step, CodecStatus status);

// Why an output of `produced` bytes is wrong for the plan; empty when it is right.
std::string resultFailure(const PayloadPlan& plan, std::uint64_t produced);

// The most bytes that any step's output, or the payload itself, can hold when the payload
// has `storedSize` bytes: what decoding it whole may take in memory, step by step.
std::uint64_t peakStepSize(const PayloadPlan& plan, std::uint64_t storedSize);

}  // namespace kob
