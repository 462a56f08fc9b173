// Fuzz target: encoding then decoding gives the input back, for each codec and for the "12"
// chain (rank prefix, then run-length; decoded in reverse), and the encoders write exactly the
// bytes of the plain reference models.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "../tests/codecs/reference_codecs.h"
#include "codecs/prefix.h"
#include "codecs/rle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxOutput = std::size_t{64} << 20;

void require(bool condition) {
    if (!condition) std::abort();
}

Bytes rleDecoded(const Bytes& stream, std::size_t length) {
    Bytes out;
    require(kob::rleDecode(stream, length, out, kMaxOutput) == kob::CodecStatus::ok);
    return out;
}

Bytes prefixDecoded(const Bytes& stream, std::size_t length) {
    Bytes out;
    require(kob::prefixDecode(stream, length, out, kMaxOutput) == kob::CodecStatus::ok);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The first two bytes repeat the rest up to 4096 times (at most 1 KiB, which the fuzz
    // build's low table thresholds make long enough for every decoder path): long inputs with
    // long-range structure. The third, when not zero, folds the bytes onto a small alphabet.
    const unsigned times = 1 + (data[0] << 8 | data[1]) % 4096u;
    Bytes input;
    for (unsigned i = 0; i < times && input.size() < (std::size_t{1} << 10); ++i) {
        input.insert(input.end(), data + 3, data + size);
    }
    if (data[2] != 0) {
        for (auto& b : input) b = static_cast<std::uint8_t>(b % (1 + data[2] % 64u));
    }

    Bytes runLength;
    kob::rleEncode(input, runLength);
    require(runLength.size() == kob::rleEncodedSize(input));
    require(rleDecoded(runLength, 0) == input);
    require(input.empty() || rleDecoded(runLength, input.size()) == input);

    Bytes ranked;
    require(kob::prefixEncode(input, ranked) == kob::CodecStatus::ok);
    require(prefixDecoded(ranked, 0) == input);
    require(input.empty() || prefixDecoded(ranked, input.size()) == input);

    Bytes chained;
    kob::rleEncode(ranked, chained);
    require(prefixDecoded(rleDecoded(chained, 0), input.size()) == input);

    require(runLength == kob::reference::rleEncode(input));
    require(ranked == kob::reference::prefixEncode(input));
    return 0;
}
