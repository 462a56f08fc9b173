// Rank-prefix codec: the defined streams byte for byte, the decoder's results and faults,
// the 32-bit range, and agreement with the one-bit-per-step reference walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "codecs/prefix.h"
#include "codecs/reference_codecs.h"
#include "codecs/sample_inputs.h"

namespace kob {
namespace {

using samples::Bytes;
using samples::bytesOf;
using samples::concat;
using samples::fromHex;

constexpr std::size_t kNoLimit = std::size_t{1} << 30;

Bytes encode(const Bytes& in) {
    Bytes out;
    EXPECT_EQ(prefixEncode(in, out), CodecStatus::ok);
    return out;
}

Bytes withBits(Bytes stream, std::uint32_t t) {
    for (int i = 0; i < 4; ++i) stream[i] = static_cast<std::uint8_t>(t >> (8 * i));
    return stream;
}

const Bytes kAbb = fromHex("04 00 00 00 01 62 61 01");
const Bytes kAbcabcaab = fromHex("12 00 00 00 02 61 62 63 1A 0D 01");

// The rank-prefix examples of docs/format.md §8.3.
TEST(PrefixCodec, WorkedExamplesEncodeAndDecodeExactly) {
    const struct {
        const char* input;
        Bytes stream;
    } examples[] = {
        {"", fromHex("00 00 00 00 FF 00")},
        {"a", fromHex("01 00 00 00 00 61 00")},
        {"aaaa", fromHex("04 00 00 00 00 61 00")},
        {"aaaaaaaa", fromHex("08 00 00 00 00 61 00 00")},
        {"ab", fromHex("03 00 00 00 01 61 62 02")},
        {"abb", kAbb},
        {"abcabcaab", kAbcabcaab},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.input);
        const Bytes input = bytesOf(e.input);
        EXPECT_EQ(encode(input), e.stream);
        for (std::size_t expected : {std::size_t{0}, input.size()}) {
            Bytes out = {0xEE};
            EXPECT_EQ(prefixDecode(e.stream, expected, out, kNoLimit), CodecStatus::ok);
            EXPECT_EQ(out, input);
        }
    }
}

TEST(PrefixCodec, AllByteValuesOnceKeepAscendingOrder) {
    const Bytes stream = encode(samples::allValues());
    ASSERT_EQ(stream.size(), 710u);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 5), fromHex("03 0E 00 00 FF"));
    EXPECT_EQ(Bytes(stream.begin() + 5, stream.begin() + 261), samples::allValues());
}

TEST(PrefixCodec, OneRepeatedValueCostsOneBitEach) {
    for (std::size_t length : {7u, 15u, 16u, 17u, 1001u}) {
        SCOPED_TRACE(length);
        const Bytes stream = encode(Bytes(length, 0x00));
        EXPECT_EQ(stream.size(), 7 + length / 8);
        EXPECT_EQ(stream[4], 0);
        EXPECT_EQ(stream[5], 0);
        EXPECT_EQ(Bytes(stream.begin() + 6, stream.end()), Bytes(stream.size() - 6, 0));
    }
}

struct DecodeCase {
    const char* name;
    Bytes stream;
    std::size_t expectedLength;
    std::size_t maxOutput;
    CodecStatus status;
    Bytes output;  // checked when status is ok
};

TEST(PrefixCodec, DecoderResultsAndFaults) {
    const Bytes abcabcaa = bytesOf("abcabcaa");
    const DecodeCase cases[] = {
        {"padding_read_when_t_says_so", withBits(kAbb, 8), 0, kNoLimit, CodecStatus::ok,
         bytesOf("abbbbbb")},
        {"expected_beyond_codes_zero_fills", kAbb, 6, kNoLimit, CodecStatus::ok,
         fromHex("61 62 62 00 00 00")},
        {"input_ends_inside_a_code", Bytes(kAbcabcaab.begin(), kAbcabcaab.end() - 1), 0, kNoLimit,
         CodecStatus::ok, abcabcaa},
        {"t_ends_inside_a_code", withBits(kAbcabcaab, 17), 0, kNoLimit, CodecStatus::ok, abcabcaa},
        {"t_zero", withBits(kAbb, 0), 0, kNoLimit, CodecStatus::ok, {}},
        {"t_zero_expected_length", withBits(kAbb, 0), 3, kNoLimit, CodecStatus::ok,
         fromHex("00 00 00")},
        {"t_top_bit", withBits(kAbb, 0x80000004u), 0, kNoLimit, CodecStatus::ok, {}},
        {"t_top_bit_header_only", fromHex("04 00 00 80 FF"), 0, kNoLimit, CodecStatus::ok, {}},
        {"empty_input_encoding", fromHex("00 00 00 00 FF 00"), 0, kNoLimit, CodecStatus::ok, {}},
        {"no_bit_stream", fromHex("04 00 00 00 01 62 61"), 0, kNoLimit, CodecStatus::ok, {}},
        {"eight_ones_cut_by_t",
         fromHex("08 00 00 00 00 61 FF 00"),
         0,
         kNoLimit,
         CodecStatus::ok,
         {}},
        {"empty_input", {}, 0, kNoLimit, CodecStatus::truncated, {}},
        {"shorter_than_header", fromHex("04 00 00 00"), 0, kNoLimit, CodecStatus::truncated, {}},
        {"rank_table_cut", fromHex("04 00 00 00 01 62"), 0, kNoLimit, CodecStatus::truncated, {}},
        // Codes "0" then "10": rank 1 with a one-entry table.
        {"rank_beyond_table",
         fromHex("03 00 00 00 00 61 02"),
         0,
         kNoLimit,
         CodecStatus::badRank,
         {}},
        // The ninth one-bit is the last bit that T allows.
        {"nine_ones", fromHex("09 00 00 00 00 61 FF 01"), 0, kNoLimit, CodecStatus::badCode, {}},
        {"more_codes_than_expected", kAbb, 2, kNoLimit, CodecStatus::lengthMismatch, {}},
        {"counted_past_limit", kAbb, 0, 2, CodecStatus::outputLimit, {}},
        {"counted_at_limit", kAbb, 0, 3, CodecStatus::ok, bytesOf("abb")},
        {"expected_past_limit", kAbb, 4, 3, CodecStatus::outputLimit, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Into an output that holds storage, and into a fresh one, whose data() is null.
        for (Bytes out : {Bytes{0xEE}, Bytes{}}) {
            EXPECT_EQ(prefixDecode(c.stream, c.expectedLength, out, c.maxOutput), c.status);
            if (c.status == CodecStatus::ok) {
                EXPECT_EQ(out, c.output);
            } else {
                EXPECT_TRUE(out.empty());
            }
        }
    }
}

TEST(PrefixCodec, EncoderMatchesReferenceModel) {
    for (const auto& [name, input] : samples::corpus()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(encode(input), reference::prefixEncode(input));
    }
}

// The rank table orders values by count, and equal counts by value, whatever the counts:
// ties among the most frequent values (more than 16 of them counted 256 times or more, and
// fewer), counts on both sides of 256 and of 65,536, and the values' bytes interleaved.
TEST(PrefixCodec, RanksEqualAndLargeCountsAsTheReferenceDoes) {
    const struct {
        const char* name;
        std::vector<std::pair<std::uint8_t, std::size_t>> counts;
    } cases[] = {
        {"twenty values 300, 556 or 812 times, ten 7 times", {}},
        {"ties either side of 256",
         {{9, 256},
          {3, 256},
          {200, 300},
          {100, 300},
          {7, 255},
          {5, 255},
          {8, 200},
          {6, 100},
          {1, 1},
          {0, 1}}},
        {"a few frequent values in reverse order", {{250, 900}, {240, 800}, {230, 800}, {2, 3}}},
        {"counts either side of 65,536",
         {{1, 65535}, {2, 65536}, {3, 65537}, {4, 65536}, {5, 70000}, {6, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::uint8_t, std::size_t>> counts = c.counts;
        if (counts.empty()) {
            for (unsigned v = 0; v < 20; ++v)
                counts.push_back({static_cast<std::uint8_t>(90 - v), 300 + 256 * (v % 3)});
            for (unsigned v = 0; v < 10; ++v)
                counts.push_back({static_cast<std::uint8_t>(200 + v), 7});
        }
        Bytes input;
        for (const auto& [value, count] : counts) input.insert(input.end(), count, value);
        std::shuffle(input.begin(), input.end(), std::mt19937(5));
        EXPECT_EQ(encode(input), reference::prefixEncode(input));
    }
}

// Damage that reaches every path of the decoder: a different T (longer, shorter, negative),
// a shorter rank table (ranks beyond it), flipped bits and runs of one-bits (bad codes) deep
// in long streams, and cut inputs.
Bytes damage(Bytes stream, std::mt19937& rng) {
    const std::size_t bitStart = 5 + std::size_t{stream[4]} + 1;
    const std::size_t bitBytes = stream.size() > bitStart ? stream.size() - bitStart : 0;
    switch (rng() % 7) {
        case 0:
            break;
        case 1:
            stream = withBits(stream, static_cast<std::uint32_t>(rng() % (8 * bitBytes + 40)));
            break;
        case 2:
            stream = withBits(stream, static_cast<std::uint32_t>(rng()) | 0x80000000u);
            break;
        case 3:
            stream[4] = static_cast<std::uint8_t>(rng() % (stream[4] + 1u));
            break;
        case 4:
            if (bitBytes > 0)
                stream[bitStart + rng() % bitBytes] ^= static_cast<std::uint8_t>(1u << rng() % 8);
            break;
        case 5:
            if (bitBytes > 1) {
                const std::size_t at = bitStart + rng() % (bitBytes - 1);
                stream[at] = 0xFF;
                stream[at + 1] |= 0x01;
            }
            break;
        default:
            stream.resize(rng() % (stream.size() + 1));
    }
    return stream;
}

// The walk that writes nothing finds what decoding `stream` with `expected` found (`status`),
// and, when the stream decodes, the number of codes in it (`codes`).
void expectCheckFinds(const Bytes& stream, std::size_t expected, CodecStatus status,
                      std::size_t codes) {
    std::size_t completed = 99;
    ASSERT_EQ(prefixCheck(stream, expected, kNoLimit, completed), status);
    ASSERT_EQ(completed, status == CodecStatus::ok ? codes : 0);
}

TEST(PrefixCodec, DecoderMatchesReferenceWalkOnDamagedStreams) {
    std::mt19937 rng(3);
    const auto inputs = samples::corpus();
    for (int round = 0; round < 1500; ++round) {
        const Bytes& input = inputs[rng() % inputs.size()].bytes;
        const Bytes stream = damage(encode(input), rng);
        Bytes counted;
        const CodecStatus countedStatus = reference::prefixDecode(stream, 0, counted);
        const std::size_t lengths[] = {0, input.size() + 1, counted.size(),
                                       counted.empty() ? 1 : counted.size() - 1,
                                       counted.size() / 2 + 1};
        for (std::size_t expected : lengths) {
            SCOPED_TRACE(testing::Message() << "round " << round << " expected " << expected
                                            << " counted " << static_cast<int>(countedStatus));
            Bytes want;
            Bytes got;
            const CodecStatus status = reference::prefixDecode(stream, expected, want);
            ASSERT_EQ(prefixDecode(stream, expected, got, kNoLimit), status);
            if (status == CodecStatus::ok) {
                ASSERT_EQ(got, want);
            }
            expectCheckFinds(stream, expected, status, counted.size());
        }
    }
}

// Streams of a megabyte and more decode through a larger table; damage deep inside them
// must still give the reference walk's faults and bytes.
TEST(PrefixCodec, MegabyteStreamsMatchReferenceWalk) {
    const Bytes input = samples::textLike(2500000, 31);
    const Bytes stream = encode(input);
    std::vector<Bytes> streams = {stream, withBits(stream, 7000001)};
    for (std::size_t at : {std::size_t{600000}, stream.size() - 100}) {
        Bytes flipped = stream;
        flipped[at] ^= 0x10;
        streams.push_back(flipped);
        Bytes ones = stream;
        ones[at] = 0xFF;
        ones[at + 1] = 0xFF;
        streams.push_back(ones);
    }
    Bytes fewerRanks = stream;
    fewerRanks[4] = static_cast<std::uint8_t>(fewerRanks[4] - 1);
    streams.push_back(fewerRanks);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        Bytes counted;
        reference::prefixDecode(streams[i], 0, counted);
        for (std::size_t expected : {std::size_t{0}, input.size()}) {
            SCOPED_TRACE(testing::Message() << "stream " << i << " expected " << expected);
            Bytes want;
            Bytes got;
            const CodecStatus status = reference::prefixDecode(streams[i], expected, want);
            ASSERT_EQ(prefixDecode(streams[i], expected, got, kNoLimit), status);
            if (status == CodecStatus::ok) {
                ASSERT_EQ(got, want);
            }
            expectCheckFinds(streams[i], expected, status, counted.size());
        }
    }
}

// Rank 5 (code 111001) over and over: a reader that starts at a bit position 4 or 2 past a
// code's start (mod 6) stays off the true code boundaries for ever, as do readers that guess
// where a code starts anywhere in the stream in steps of a power of two. Long streams and
// streams of a few KiB run their lanes on segments of different lengths.
TEST(PrefixCodec, DecodesPeriodicCodesFromEveryStartingGuess) {
    for (const std::uint32_t codes : {200000u, 3000u}) {
        SCOPED_TRACE(codes);
        Bytes stream = withBits(fromHex("00 00 00 00 07 10 11 12 13 14 15 16 17"), 6 * codes);
        std::uint64_t pending = 0;
        for (std::uint32_t i = 0; i < codes; ++i) {
            pending = pending | std::uint64_t{0b100111} << (6 * (i % 4));
            if (i % 4 == 3) {
                for (int b = 0; b < 3; ++b)
                    stream.push_back(static_cast<std::uint8_t>(pending >> (8 * b)));
                pending = 0;
            }
        }
        stream.push_back(0);
        const Bytes expected(codes, 0x15);
        for (std::size_t length : {std::size_t{0}, std::size_t{codes}}) {
            Bytes out;
            EXPECT_EQ(prefixDecode(stream, length, out, kNoLimit), CodecStatus::ok);
            EXPECT_EQ(out, expected);
        }
        Bytes out;
        EXPECT_EQ(prefixDecode(stream, codes - 1, out, kNoLimit), CodecStatus::lengthMismatch);
    }
}

// Short codes (about 2.3 bits each) pack many codes into each stretch of the stream, so the
// allowed number runs out in the middle of one.
TEST(PrefixCodec, LongStreamHoldingMoreCodesThanAllowed) {
    const Bytes input = samples::randomBytes(400000, 21, 3);
    const Bytes stream = encode(input);
    for (std::size_t allowed : {input.size() / 3, input.size() / 2 + 7, input.size() - 1}) {
        SCOPED_TRACE(allowed);
        Bytes out;
        EXPECT_EQ(prefixDecode(stream, allowed, out, kNoLimit), CodecStatus::lengthMismatch);
        EXPECT_EQ(prefixDecode(stream, 0, out, allowed), CodecStatus::outputLimit);
    }
}

// Each of the 256 values c times gives T = 3587 * c; 598685 copies leave T 553 bits short
// of 2^31, and 553 more zero bytes (rank 0, one bit each) make T exactly 2^31.
TEST(PrefixCodec, RefusesInputWhoseCodeBitsReach2Pow31) {
    constexpr std::size_t copies = 598685;
    Bytes input(256 * copies + 553, 0);
    for (std::size_t i = 0; i < 256 * copies; ++i) input[i] = static_cast<std::uint8_t>(i);
    Bytes out = {0xEE};
    EXPECT_EQ(prefixEncode(input, out), CodecStatus::inputTooLarge);
    EXPECT_TRUE(out.empty());
}

// A stream coded in pieces from counts made beforehand is the stream of the whole input; bytes
// other than those counted are noticed.
TEST(PrefixCodec, StreamCodedInPiecesMatchesTheWholeStream) {
    std::vector<samples::Named> inputs = samples::corpus();
    inputs.push_back({"text", samples::textLike(5000, 3)});
    for (const auto& [name, input] : inputs) {
        const Bytes expected = encode(input);
        for (const std::size_t piece : {1, 3, 7, 4096}) {
            PrefixCounts counts;
            for (std::size_t at = 0; at < input.size(); at += piece) {
                counts.feed(std::span(input).subspan(at, std::min(piece, input.size() - at)));
            }
            PrefixStreamEncoder coder;
            ASSERT_EQ(coder.start(counts), CodecStatus::ok);
            ByteBuffer out;
            for (std::size_t at = 0; at < input.size(); at += piece) {
                coder.feed(std::span(input).subspan(at, std::min(piece, input.size() - at)), out);
            }
            coder.finish(out);
            EXPECT_TRUE(coder.matchedCounts()) << name;
            EXPECT_EQ(Bytes(out.begin(), out.end()), expected) << name << " in pieces of " << piece;
        }
    }
    struct Changed {
        const char* name;
        Bytes counted;
        Bytes coded;
    };
    const Changed changed[] = {
        {"a value never counted", {'a', 'a', 'b'}, {'a', 'a', 'c'}},
        // 'b' and 'a' alone take the 3 bits counted: only the value never counted tells.
        {"a value never counted beside the bits counted", {'a', 'b'}, {'b', 'a', 'c'}},
        {"same values, other mix", {'a', 'a', 'b', 'c'}, {'a', 'b', 'b', 'c'}},
        {"shorter", {'a', 'a', 'b'}, {'a', 'a'}},
        // Few values counted, so their codes are short; the bytes that come instead take the
        // ranks beyond them, whose codes are 16 bits long, and must still be coded within
        // the coder's word.
        {"a long run of values never counted", Bytes(300, 'a'), samples::allValues()},
    };
    for (const Changed& c : changed) {
        PrefixCounts counts;
        counts.feed(c.counted);
        PrefixStreamEncoder coder;
        ASSERT_EQ(coder.start(counts), CodecStatus::ok);
        ByteBuffer out;
        coder.feed(c.coded, out);
        coder.finish(out);
        EXPECT_FALSE(coder.matchedCounts()) << c.name;
    }
}

// Decoding at a known length in one walk: the codes completed are reported, so a stream cut
// short is told from a sound one without a counting pass.
TEST(PrefixCodec, DecodeAtKnownLengthReportsTheCodesCompleted) {
    const Bytes original = samples::textLike(3000, 4);
    const Bytes sound = encode(original);
    Bytes cut(sound.begin(), sound.end() - 100);
    Bytes badRank = sound;
    badRank[4] = 0;  // a table of one value: most codes name a rank beyond it
    struct Case {
        const char* name;
        const Bytes& stream;
        std::size_t length;
        CodecStatus status;
        std::size_t completed;
    };
    const Case cases[] = {
        {"sound", sound, original.size(), CodecStatus::ok, original.size()},
        {"cut short", cut, original.size(), CodecStatus::ok, 0},
        {"more codes than asked", sound, original.size() - 1, CodecStatus::lengthMismatch, 0},
        {"bad rank", badRank, original.size(), CodecStatus::badRank, 0},
    };
    for (const Case& c : cases) {
        Bytes out;
        std::size_t completed = 99;
        EXPECT_EQ(prefixDecodeCounted(c.stream, c.length, out, completed), c.status) << c.name;
        if (c.status != CodecStatus::ok) continue;
        if (c.completed != 0) {
            EXPECT_EQ(completed, c.completed) << c.name;
            EXPECT_EQ(out, original) << c.name;
        } else {
            EXPECT_LT(completed, c.length) << c.name;
            EXPECT_EQ(out.size(), completed) << c.name;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin())) << c.name;
        }
    }
}

TEST(PrefixCodec, WorkBuffersFormLeavesInputAndChains) {
    const Bytes original = samples::textLike(5000, 12);
    WorkBuffers wb;
    wb.input.assign(original.begin(), original.end());
    EXPECT_EQ(prefixEncode(wb), CodecStatus::ok);
    EXPECT_EQ(Bytes(wb.input.begin(), wb.input.end()), original);
    EXPECT_EQ(Bytes(wb.output.begin(), wb.output.end()), encode(original));
    wb.advance();
    EXPECT_EQ(prefixDecode(wb, 0, kNoLimit), CodecStatus::ok);
    EXPECT_EQ(Bytes(wb.output.begin(), wb.output.end()), original);
}

}  // namespace
}  // namespace kob
