// ByteSink: where a streaming decoder hands its output, piece by piece.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kob {

// The largest piece a streaming decoder hands to its sink at once.
inline constexpr std::size_t kSinkPieceSize = std::size_t{64} << 10;

class ByteSink {
  public:
    // Takes the next `bytes` of the output (at most kSinkPieceSize of them, never empty). May
    // throw; the decoder that calls it passes the exception on and is unusable afterwards.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Takes all of an entry's output at once (possibly none), decoded and found sound, instead of
    // a series of write calls; by default it is handed to write in pieces of kSinkPieceSize. May
    // throw as write.
    virtual void writeWhole(std::span<const std::uint8_t> bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += kSinkPieceSize)
            write(bytes.subspan(at, std::min(kSinkPieceSize, bytes.size() - at)));
    }
    // False for a sink that drops what it is given, so that a reader may check an entry
    // without making its bytes (it may still write them).
    virtual bool wantsBytes() const noexcept { return true; }

  protected:
    ~ByteSink() = default;
};

// A sink that keeps nothing: for decoding an entry only to learn whether it decodes.
class DiscardSink final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t>) override {}
};

}  // namespace kob
