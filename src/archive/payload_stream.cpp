// PayloadStream: a decoder chain built from the method string's plan, or a pass-through for
// stored bytes.
#include "archive/payload_stream.h"

#include <algorithm>

#include "codecs/decoder_chain.h"
#include "codecs/stream_decoder.h"

namespace kob {

// Decodes a payload piece by piece through a chain with one decoder per planned step, or passes
// stored bytes on in bounded pieces. The constructor plans, prechecks and builds the chain, feed
// pushes input through it, and finish settles what only the end can show. plan_ must stay declared
// before precheck_, whose initializer reads it.
PayloadStream::PayloadStream(std::string_view methodString,
                             std::optional<std::uint32_t> originalSize, std::size_t maxSize,
                             std::uint64_t storedSize, ByteSink& sink)
    : plan_(planPayload(methodString, originalSize, maxSize)),
      sink_(sink),
      precheck_(precheckPayload(plan_, storedSize)) {
    if (plan_.steps.empty()) return;
    std::vector<DecoderChain::StepFactory> steps;
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
        const auto bound = static_cast<std::size_t>(plan_.bounds[i]);
        const std::size_t expected = stepExpectedLength(plan_, i);
        if (plan_.steps[i] == '1') {
            // Captured by value, since bound and expected end with this loop pass, before the
            // chain gets the factories.
            steps.push_back([bound, expected](ByteSink& s) {
                return std::make_unique<RleStreamDecoder>(s, expected, bound);
            });
        } else {
            // Counted, not given: see decodePayload.
            steps.push_back([bound](ByteSink& s) {
                return std::make_unique<PrefixStreamDecoder>(s, 0, bound);
            });
        }
    }
    chain_ = std::make_unique<DecoderChain>(steps, sink_);
}

// Defined here because the header only declares DecoderChain, and unique_ptr needs the complete
// type to delete it.
PayloadStream::~PayloadStream() = default;

std::string PayloadStream::feed(std::span<const std::uint8_t> piece) {
    if (!chain_) {
        while (!piece.empty()) {
            const std::size_t n = std::min(piece.size(), kSinkPieceSize);
            sink_.write(piece.first(n));
            passed_ += n;
            piece = piece.subspan(n);
        }
        return {};
    }
    const CodecStatus status = chain_->feed(piece);
    return status == CodecStatus::ok ? std::string() : stepFailure(plan_, 0, status);
}

std::string PayloadStream::finish() {
    if (!chain_) return resultFailure(plan_, passed_);
    const CodecStatus status = chain_->finish();
    if (status != CodecStatus::ok) return stepFailure(plan_, chain_->failedStep(), status);
    // An output may keep within its bound and still be short: 90 bytes for an original size of 100
    // are refused here.
    return resultFailure(plan_, chain_->produced());
}

}  // namespace kob
