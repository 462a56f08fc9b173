// DecoderChain: links that feed one step's output to the next.
#include "codecs/decoder_chain.h"

namespace kob {

// Once the step it feeds has failed, a link swallows the rest: the steps before it still run
// to their end, so that a fault of theirs takes precedence.
class DecoderChain::Link final : public ByteSink {
  public:
    StreamDecoder* next = nullptr;
    void write(std::span<const std::uint8_t> bytes) override {
        if (failed_) return;
        failed_ = next->feed(bytes) != CodecStatus::ok;
    }

  private:
    bool failed_ = false;
};

DecoderChain::DecoderChain(const std::vector<StepFactory>& steps, ByteSink& sink) {
    steps_.resize(steps.size());
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) links_.push_back(std::make_unique<Link>());
    for (std::size_t i = steps.size(); i-- > 0;) {
        steps_[i] = steps[i](i + 1 == steps.size() ? sink : *links_[i]);
        if (i + 1 < steps.size()) links_[i]->next = steps_[i + 1].get();
    }
}

DecoderChain::~DecoderChain() = default;

CodecStatus DecoderChain::feed(std::span<const std::uint8_t> piece) {
    const CodecStatus status = steps_.front()->feed(piece);
    if (status != CodecStatus::ok) failedStep_ = 0;
    return status;
}

CodecStatus DecoderChain::finish() {
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const CodecStatus status = steps_[i]->finish();
        if (status != CodecStatus::ok) {
            failedStep_ = i;
            return status;
        }
    }
    return CodecStatus::ok;
}

}  // namespace kob
