// Round trips through each codec and through the "12" chain (rank prefix, then run-length),
// decoding both with the length counted from the stream and with the true length given.
#include <gtest/gtest.h>

#include "codecs/prefix.h"
#include "codecs/rle.h"
#include "codecs/sample_inputs.h"

namespace kob {
namespace {

using samples::Bytes;

constexpr std::size_t kNoLimit = std::size_t{1} << 30;

// Decodes `stream` both ways and checks that each gives `expected`.
template <class Decode>
void expectDecodesTo(Decode decode, const Bytes& stream, const Bytes& expected) {
    for (std::size_t length : {std::size_t{0}, expected.size()}) {
        SCOPED_TRACE(testing::Message() << "expectedLength " << length);
        Bytes out = {0xEE};
        EXPECT_EQ(decode(stream, length, out, kNoLimit), CodecStatus::ok);
        EXPECT_EQ(out, expected);
    }
}

CodecStatus rle(std::span<const std::uint8_t> in, std::size_t length, Bytes& out, std::size_t max) {
    return rleDecode(in, length, out, max);
}

CodecStatus prefix(std::span<const std::uint8_t> in, std::size_t length, Bytes& out,
                   std::size_t max) {
    return prefixDecode(in, length, out, max);
}

TEST(CodecRoundTrip, EachCodecAndTheChainGiveTheInputBack) {
    for (const auto& [name, input] : samples::corpus()) {
        SCOPED_TRACE(name);
        Bytes runLength;
        rleEncode(input, runLength);
        expectDecodesTo(rle, runLength, input);

        Bytes ranked;
        ASSERT_EQ(prefixEncode(input, ranked), CodecStatus::ok);
        expectDecodesTo(prefix, ranked, input);

        Bytes chained;
        rleEncode(ranked, chained);
        expectDecodesTo(rle, chained, ranked);
    }
}

}  // namespace
}  // namespace kob
