// Fuzz target: arbitrary and damaged streams into both decoders. Results must match the plain
// reference models (tests/codecs/reference_codecs.h) status for status and byte for byte, a
// small output limit must be kept, and the streaming decoders, fed the stream in pieces of a
// size the fuzzer picks, must agree with the whole-buffer ones, as must the checks that write
// nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../tests/codecs/reference_codecs.h"
#include "codecs/prefix.h"
#include "codecs/rle.h"
#include "codecs/stream_decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxOutput = std::size_t{64} << 20;

void require(bool condition) {
    if (!condition) std::abort();
}

// Reads the fuzzer's choices from the front of the data.
struct Reader {
    std::span<const std::uint8_t> data;
    std::uint32_t take(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes && !data.empty(); ++i) {
            v = v << 8 | data.front();
            data = data.subspan(1);
        }
        return v;
    }
};

using Decode = kob::CodecStatus (*)(std::span<const std::uint8_t>, std::size_t, Bytes&,
                                    std::size_t);
using Reference = kob::CodecStatus (*)(const Bytes&, std::size_t, Bytes&);

// Output buffers kept from input to input: fresh pages for every output would cost more than
// the decoding (the decoders and the models clear or resize what they are given).
struct Outputs {
    Bytes want;
    Bytes got;
    Bytes limited;
};

// Collects what a streaming decoder hands on, checking the size of each piece.
class Collect final : public kob::ByteSink {
  public:
    explicit Collect(Bytes& out) : out_(out) { out_.clear(); }
    void write(std::span<const std::uint8_t> bytes) override {
        require(!bytes.empty() && bytes.size() <= kob::kSinkPieceSize);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

  private:
    Bytes& out_;
};

// The streaming decoder `Stream` over `stream` in pieces of `piece` bytes: the same status as
// the whole-buffer decoder, and the same bytes when that is ok.
template <typename Stream>
void checkStream(const Bytes& stream, std::size_t expected, std::size_t limit, std::size_t piece,
                 kob::CodecStatus wantStatus, const Bytes& want) {
    static Bytes got;
    Collect sink(got);
    Stream decoder(sink, expected, limit);
    kob::CodecStatus status = kob::CodecStatus::ok;
    for (std::size_t at = 0; at < stream.size() && status == kob::CodecStatus::ok; at += piece) {
        const std::size_t n = std::min(piece, stream.size() - at);
        status = decoder.feed(std::span<const std::uint8_t>(stream.data() + at, n));
    }
    if (status == kob::CodecStatus::ok) status = decoder.finish();
    require(status == wantStatus);
    if (status == kob::CodecStatus::ok) require(got == want);
    require(got.size() <= limit);
}

using CheckOnly = kob::CodecStatus (*)(std::span<const std::uint8_t>, std::size_t, std::size_t,
                                       std::size_t&);
constexpr std::size_t kUnknown = ~std::size_t{0};

// The check that writes nothing gives the status that decoding under `limit` gave, and the
// length of its output (`got`); a rank-prefix stream checked at a given length gives the codes
// it completes: all of them (`codes`, when its counted decoding was ok) when it decodes.
void checkWithoutBytes(const Bytes& stream, std::size_t expected, std::size_t limit,
                       kob::CodecStatus status, const Bytes& got, std::size_t codes,
                       CheckOnly checkOnly) {
    std::size_t length = 1;
    require(checkOnly(stream, expected, limit, length) == status);
    if (status != kob::CodecStatus::ok) {
        require(length == 0);
    } else if (expected == 0) {
        require(length == got.size());
    } else {
        if (codes != kUnknown) require(length == codes);
        require(length <= expected);
    }
}

// Returns the length of the output decoding gave without a small limit, or kUnknown when it
// failed. `codes` is that of the same stream's counted decoding (expected length 0).
template <typename Stream>
std::size_t check(const Bytes& stream, std::size_t expected, std::size_t smallLimit,
                  std::size_t piece, Decode decode, Reference reference, CheckOnly checkOnly,
                  std::size_t codes) {
    static Outputs outputs;
    auto& [want, got, limited] = outputs;
    const kob::CodecStatus wantStatus = reference(stream, expected, want);
    got.assign(1, 0xEE);
    const kob::CodecStatus status = decode(stream, expected, got, kMaxOutput);
    require(status == wantStatus);
    require(status == kob::CodecStatus::ok ? got == want : got.empty());

    // Under a small limit: the same result when it fits, else outputLimit (which may also
    // come before a fault that lies further on).
    limited.assign(1, 0xEE);
    const kob::CodecStatus limitedStatus = decode(stream, expected, limited, smallLimit);
    if (limitedStatus == kob::CodecStatus::ok) {
        require(status == kob::CodecStatus::ok && limited == got);
    } else if (limitedStatus == kob::CodecStatus::outputLimit) {
        require(status != kob::CodecStatus::ok || got.size() > smallLimit);
    } else {
        require(limitedStatus == status);
    }
    require(limited.size() <= smallLimit);

    checkStream<Stream>(stream, expected, kMaxOutput, piece, status, got);
    checkStream<Stream>(stream, expected, smallLimit, piece, limitedStatus, limited);
    checkWithoutBytes(stream, expected, kMaxOutput, status, got, codes, checkOnly);
    checkWithoutBytes(stream, expected, smallLimit, limitedStatus, limited, codes, checkOnly);
    return status == kob::CodecStatus::ok ? got.size() : kUnknown;
}

// No stream of n bytes produces more than 128 n bytes (a run packet: 255 from 2 bytes; a
// prefix code: at least one bit), so a longer expected length adds only zeros or a mismatch,
// and is folded below that bound.
std::size_t foldExpected(std::size_t expected, const Bytes& stream) {
    return expected % (128 * stream.size() + 257);
}

// Up to `times` copies of `data`, at most 1 KiB: the fuzz build's low table thresholds let
// streams of this size reach every decoder path.
Bytes repeated(std::span<const std::uint8_t> data, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times && out.size() < (std::size_t{1} << 10); ++i) {
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{{data, size}};
    const std::uint32_t mode = r.take(1);
    const std::size_t expected = r.take(3);
    const std::size_t smallLimit = r.take(2);
    const std::uint32_t damageAt = r.take(3);
    const auto damage = static_cast<std::uint8_t>(r.take(1));
    const std::size_t piece = 1 + r.take(1) * 7;

    Bytes rleStream;
    Bytes prefixStream;
    if ((mode & 1) == 0) {
        // The data itself, as either kind of stream.
        rleStream.assign(r.data.begin(), r.data.end());
        prefixStream = rleStream;
    } else {
        // A valid stream of the data, repeated up to 4096 times, then damaged in one byte
        // when the fuzzer says so: long streams that reach every path of the decoders.
        Bytes input = repeated(r.data, 1 + r.take(2) % 4096);
        // A small alphabet gives short codes, which take the decoder's table path.
        if ((mode & 4) != 0) {
            for (auto& b : input) b = static_cast<std::uint8_t>(b % (2 + (mode >> 3)));
        }
        kob::rleEncode(input, rleStream);
        require(kob::prefixEncode(input, prefixStream) == kob::CodecStatus::ok);
        if ((mode & 2) != 0) {
            if (!rleStream.empty()) rleStream[damageAt % rleStream.size()] ^= damage;
            prefixStream[damageAt % prefixStream.size()] ^= damage;
        }
    }
    // The counted decoding first: its length is what a check at a given length must find.
    std::size_t rleCodes = kUnknown;
    std::size_t prefixCodes = kUnknown;
    for (std::size_t length : {std::size_t{0}, expected}) {
        rleCodes = check<kob::RleStreamDecoder>(rleStream, foldExpected(length, rleStream),
                                                smallLimit, piece, kob::rleDecode,
                                                kob::reference::rleDecode, kob::rleCheck, rleCodes);
        prefixCodes = check<kob::PrefixStreamDecoder>(
            prefixStream, foldExpected(length, prefixStream), smallLimit, piece, kob::prefixDecode,
            kob::reference::prefixDecode, kob::prefixCheck, prefixCodes);
    }
    return 0;
}
