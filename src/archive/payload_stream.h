// PayloadStream: undoing a method string over a payload that arrives in pieces, with the
// source bytes handed to a sink in pieces of at most kSinkPieceSize bytes. Memory stays a
// few pieces whatever the entry claims or decodes to. It refuses the same payloads as
// decodePayload, with the same causes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/payload_steps.h"
#include "codecs/byte_sink.h"

namespace kob {

class DecoderChain;

class PayloadStream {
  public:
    // For a payload of `storedSize` bytes; see decodePayload for the other arguments.
    PayloadStream(std::string_view methodString, std::optional<std::uint32_t> originalSize,
                  std::size_t maxSize, std::uint64_t storedSize, ByteSink& sink);
    ~PayloadStream();
    PayloadStream(const PayloadStream&) = delete;
    PayloadStream& operator=(const PayloadStream&) = delete;

    // Why the payload cannot decode, known before any of it is read; empty when nothing is.
    // Nothing may be fed then.
    const std::string& precheck() const noexcept { return precheck_; }
    // Takes the next piece of the payload. Returns why it does not decode once that is
    // certain (empty until then); the sink has received meaningless bytes then.
    std::string feed(std::span<const std::uint8_t> piece);
    // The payload has ended: returns why it does not decode, empty when it does.
    std::string finish();

  private:
    PayloadPlan plan_;
    ByteSink& sink_;
    std::string precheck_;
    std::unique_ptr<DecoderChain> chain_;  // null when the bytes are stored
    std::uint64_t passed_ = 0;             // stored bytes passed through
};

}  // namespace kob
