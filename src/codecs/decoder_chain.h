// DecoderChain: streaming decoders in a row, each step's output the next step's input, piece
// by piece, so that no step's whole output is ever held.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "codecs/stream_decoder.h"

namespace kob {

class DecoderChain {
  public:
    // Makes one step writing to the sink it is given.
    using StepFactory = std::function<std::unique_ptr<StreamDecoder>(ByteSink&)>;

    // `steps` run in the order given; the last one writes to `sink`. At least one step.
    DecoderChain(const std::vector<StepFactory>& steps, ByteSink& sink);
    ~DecoderChain();
    DecoderChain(const DecoderChain&) = delete;
    DecoderChain& operator=(const DecoderChain&) = delete;

    // Feeds the first step. Returns a fault of the first step at once; a later step's fault
    // is held until finish, since an earlier step may still find one of its own.
    CodecStatus feed(std::span<const std::uint8_t> piece);
    // Ends every step in order and returns the status of the first that failed (ok when none
    // did): the step whose output a step-by-step decoding would have refused first.
    CodecStatus finish();
    // The step that gave the fault feed or finish returned.
    std::size_t failedStep() const noexcept { return failedStep_; }
    // Bytes the last step handed to the sink.
    std::uint64_t produced() const noexcept { return steps_.back()->produced(); }

  private:
    class Link;
    std::vector<std::unique_ptr<Link>> links_;
    std::vector<std::unique_ptr<StreamDecoder>> steps_;
    std::size_t failedStep_ = 0;
};

}  // namespace kob
