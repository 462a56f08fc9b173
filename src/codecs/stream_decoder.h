// Streaming decoders: the run-length and rank-prefix decoders as state machines that take
// their stream in pieces of any size and hand the output to a ByteSink in bounded pieces, so
// that memory stays small whatever a stream decodes to.
//
// For the same whole stream they give the same bytes and the same status as rleDecode and
// prefixDecode. The sink may have received bytes before a fault is found: on any status but
// ok, what it received is meaningless. The sink never receives more than the limit (the
// expected length, or maxOutput when counting).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codecs/byte_sink.h"
#include "codecs/codec_status.h"

namespace kob {

class StreamDecoder {
  public:
    virtual ~StreamDecoder() = default;
    // Takes the next piece of the stream. Returns ok, or a fault already certain; after a
    // fault every call returns it again and does nothing.
    virtual CodecStatus feed(std::span<const std::uint8_t> piece) = 0;
    // The stream has ended: hands the rest of the output to the sink and returns the status
    // of the whole stream.
    virtual CodecStatus finish() = 0;
    // Bytes handed to the sink so far.
    std::uint64_t produced() const noexcept { return produced_; }

  protected:
    explicit StreamDecoder(ByteSink& sink)
        : sink_(sink), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kSinkPieceSize)) {}
    // Output goes through a buffer of one sink piece.
    void put(std::uint8_t byte) {
        ++produced_;
        buffer_[used_++] = byte;
        if (used_ == kSinkPieceSize) flush();
    }
    void fill(std::uint8_t value, std::size_t count);
    void copy(const std::uint8_t* bytes, std::size_t count);
    void flush();

    std::uint64_t produced_ = 0;  // counts bytes put, flushed or not

  private:
    ByteSink& sink_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
};

// Run-length: the same contract as rleDecode(in, expectedLength, out, maxOutput).
class RleStreamDecoder final : public StreamDecoder {
  public:
    RleStreamDecoder(ByteSink& sink, std::size_t expectedLength, std::size_t maxOutput);
    CodecStatus feed(std::span<const std::uint8_t> piece) override;
    CodecStatus finish() override;

  private:
    std::uint64_t limit_;    // the expected length, or maxOutput when counting
    CodecStatus overLimit_;  // status when the packets pass the limit
    bool counting_;          // no expected length
    CodecStatus status_ = CodecStatus::ok;
    // Packet state: which byte of the packet comes next.
    enum class Need : std::uint8_t {
        first,
        runValue,
        literalCount,
        literalBytes
    } need_ = Need::first;
    std::uint8_t count_ = 0;    // run count, or literal bytes still to come
    bool literalOver_ = false;  // the current literal packet passes the limit
};

// Rank-prefix: the same contract as prefixDecode(in, expectedLength, out, maxOutput).
class PrefixStreamDecoder final : public StreamDecoder {
  public:
    PrefixStreamDecoder(ByteSink& sink, std::size_t expectedLength, std::size_t maxOutput);
    CodecStatus feed(std::span<const std::uint8_t> piece) override;
    CodecStatus finish() override;

  private:
    // Decodes the codes that the buffered bits decide; `atEnd` when no more bits will come.
    CodecStatus drain(bool atEnd);
    CodecStatus startBits();

    std::size_t expected_;
    std::size_t maxOutput_;
    std::uint64_t capacity_;  // codes allowed
    CodecStatus overflow_;    // status when the stream holds more codes than that
    CodecStatus status_ = CodecStatus::ok;
    enum class Phase : std::uint8_t { header, table, bits, done } phase_ = Phase::header;
    std::array<std::uint8_t, 5 + 256> header_{};
    std::size_t headerBytes_ = 0;
    std::size_t tableLength_ = 0;
    std::uint32_t totalBits_ = 0;
    std::array<std::uint16_t, 256> values_{};  // byte value per code slot, 0x100 for none
    std::uint64_t window_ = 0;                 // the next stream bits, first bit lowest
    unsigned windowBits_ = 0;
    std::uint64_t bitsRead_ = 0;  // bits of the bit stream consumed by completed codes
};

}  // namespace kob
