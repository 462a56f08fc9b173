// Run-length codec: the defined streams byte for byte, the decoder's results and faults, and
// agreement with the plain reference model on many inputs and damaged streams.
#include <gtest/gtest.h>

#include <random>

#include "codecs/reference_codecs.h"
#include "codecs/rle.h"
#include "codecs/sample_inputs.h"

namespace kob {
namespace {

using samples::Bytes;
using samples::concat;
using samples::fromHex;

constexpr std::size_t kNoLimit = std::size_t{1} << 30;

Bytes encode(const Bytes& in) {
    Bytes out;
    rleEncode(in, out);
    return out;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t count) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

struct Example {
    const char* name;
    Bytes input;
    Bytes stream;
};

// The run-length examples of docs/format.md §7.1.
std::vector<Example> examples() {
    const Bytes distinct = samples::noEqualNeighbours(511);
    const Bytes x = Bytes(511, 0x78);
    return {
        {"empty", {}, {}},
        {"one_byte", fromHex("61"), fromHex("00 01 61")},
        {"pair", fromHex("61 61"), fromHex("02 61")},
        {"run_then_literal", fromHex("61 61 61 62"), fromHex("03 61 00 01 62")},
        {"touching_runs", fromHex("61 61 62 62"), fromHex("02 61 02 62")},
        {"pair_inside_literal", fromHex("61 62 63 63 64 65"),
         fromHex("00 02 61 62 02 63 00 02 64 65")},
        {"zero_inside_literal", fromHex("61 00 62"), fromHex("00 03 61 00 62")},
        {"run_255", slice(x, 0, 255), fromHex("FF 78")},
        {"run_256", slice(x, 0, 256), fromHex("FF 78 01 78")},
        {"run_300", slice(x, 0, 300), fromHex("FF 78 2D 78")},
        {"run_510", slice(x, 0, 510), fromHex("FF 78 FF 78")},
        {"run_511", x, fromHex("FF 78 FF 78 01 78")},
        {"zeros_300", Bytes(300, 0), fromHex("FF 00 2D 00")},
        {"run_then_literal_300", concat({slice(x, 0, 300), fromHex("61 62 63")}),
         fromHex("FF 78 2D 78 00 03 61 62 63")},
        {"literal_254", slice(distinct, 0, 254),
         concat({fromHex("00 FE"), slice(distinct, 0, 254)})},
        {"literal_255", slice(distinct, 0, 255),
         concat({fromHex("00 FF"), slice(distinct, 0, 255)})},
        {"literal_256", slice(distinct, 0, 256),
         concat({fromHex("00 FF"), slice(distinct, 0, 255), fromHex("00 01"),
                 slice(distinct, 255, 1)})},
        {"literal_510", slice(distinct, 0, 510),
         concat({fromHex("00 FF"), slice(distinct, 0, 255), fromHex("00 FF"),
                 slice(distinct, 255, 255)})},
        {"literal_511", distinct,
         concat({fromHex("00 FF"), slice(distinct, 0, 255), fromHex("00 FF"),
                 slice(distinct, 255, 255), fromHex("00 01"), slice(distinct, 510, 1)})},
    };
}

TEST(RleCodec, WorkedExamplesEncodeAndDecodeExactly) {
    for (const Example& e : examples()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(encode(e.input), e.stream);
        EXPECT_EQ(rleEncodedSize(e.input), e.stream.size());
        for (std::size_t expected : {std::size_t{0}, e.input.size()}) {
            Bytes out = {0xEE};
            EXPECT_EQ(rleDecode(e.stream, expected, out, kNoLimit), CodecStatus::ok);
            EXPECT_EQ(out, e.input);
        }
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

TEST(RleCodec, DecoderResultsAndFaults) {
    const Bytes ffRuns = fromHex("FF 61 FF 61 FF 61 FF 61");
    const DecodeCase cases[] = {
        {"empty_literal_packet", fromHex("00 00"), 0, kNoLimit, CodecStatus::ok, {}},
        {"empty_literal_between", fromHex("02 61 00 00 01 62"), 3, kNoLimit, CodecStatus::ok,
         fromHex("61 61 62")},
        {"run_without_value", fromHex("02 61 03"), 0, kNoLimit, CodecStatus::truncated, {}},
        {"literal_without_count", fromHex("02 61 00"), 0, kNoLimit, CodecStatus::truncated, {}},
        {"literal_bytes_cut", fromHex("00 03 61 62"), 0, kNoLimit, CodecStatus::truncated, {}},
        {"literal_bytes_cut_length_given",
         fromHex("00 03 61 62"),
         3,
         kNoLimit,
         CodecStatus::truncated,
         {}},
        {"more_than_expected", fromHex("03 61"), 2, kNoLimit, CodecStatus::lengthMismatch, {}},
        {"fewer_than_expected", fromHex("03 61"), 4, kNoLimit, CodecStatus::lengthMismatch, {}},
        {"literal_past_expected",
         fromHex("00 03 61 62 63"),
         2,
         kNoLimit,
         CodecStatus::lengthMismatch,
         {}},
        // Long enough for the decoder's block fills; the last run overshoots by one byte.
        {"long_runs_past_expected", ffRuns, 1019, kNoLimit, CodecStatus::lengthMismatch, {}},
        {"counted_past_limit", ffRuns, 0, 1019, CodecStatus::outputLimit, {}},
        {"counted_at_limit", ffRuns, 0, 1020, CodecStatus::ok, Bytes(1020, 0x61)},
        {"expected_past_limit", fromHex("FF 61"), 255, 254, CodecStatus::outputLimit, {}},
        {"expected_at_limit", fromHex("FF 61"), 255, 255, CodecStatus::ok, Bytes(255, 0x61)},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Into an output that holds storage, and into a fresh one, whose data() is null.
        for (Bytes out : {Bytes{0xEE}, Bytes{}}) {
            EXPECT_EQ(rleDecode(c.stream, c.expectedLength, out, c.maxOutput), c.status);
            if (c.status == CodecStatus::ok) {
                EXPECT_EQ(out, c.output);
            } else {
                EXPECT_TRUE(out.empty());
            }
        }
    }
}

// The scanner tests many neighbours at a time; inputs over three or two values put equal
// neighbours, runs and packet boundaries at every offset of its steps.
TEST(RleCodec, EncoderMatchesReferenceModel) {
    std::vector<samples::Named> inputs = samples::corpus();
    for (unsigned length = 0; length < 100; ++length) {
        for (unsigned seed = 0; seed < 8; ++seed) {
            inputs.push_back({"small_" + std::to_string(length) + "_" + std::to_string(seed),
                              samples::randomBytes(length, seed, 2 + seed % 3)});
        }
    }
    // Short stretches, then a short literal and a run of every length to 9,000 in steps of 13,
    // which leave from 2 to 72 bytes of output after the literal: the coder copies whole words
    // past a short packet, and the output is exactly the stream's length, so a coder that
    // trusts the room too close to the end writes past it, which the address sanitizer shows.
    const Bytes stretches = samples::randomBytes(12000, 9, 3);
    for (std::size_t run = 1; run <= 9000; run += 13) {
        inputs.push_back({"short_stretches_then_run_" + std::to_string(run),
                          concat({stretches, fromHex("61 62"), Bytes(run, 0)})});
    }
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        const Bytes expected = reference::rleEncode(input);
        EXPECT_EQ(encode(input), expected);
        EXPECT_EQ(rleEncodedSize(input), expected.size());
    }
}

// The count of a stream that arrives in pieces: a cut may fall inside a run, between the two
// bytes that start one, inside a long literal or at a block edge of the scanner.
TEST(RleCodec, SizeCountedInPiecesMatchesTheWholeStream) {
    std::vector<samples::Named> inputs = samples::corpus();
    inputs.push_back({"long run", Bytes(1000, 7)});
    inputs.push_back({"pairs", samples::randomBytes(3000, 5, 2)});
    for (const auto& [name, input] : inputs) {
        const std::size_t expected = reference::rleEncode(input).size();
        for (const std::size_t piece : {1, 2, 63, 64, 65, 255, 256, 4096}) {
            RleSizeCounter counter;
            for (std::size_t at = 0; at < input.size(); at += piece) {
                counter.feed(std::span(input).subspan(at, std::min(piece, input.size() - at)));
            }
            EXPECT_EQ(counter.finish(), expected) << name << " in pieces of " << piece;
        }
    }
}

// The same cuts for the coder: what it holds back must leave the packets unchanged. Pieces of
// 20,000 bytes also reach the part of a piece that is coded without bounds checks.
TEST(RleCodec, StreamCodedInPiecesMatchesTheWholeStream) {
    std::vector<samples::Named> inputs = samples::corpus();
    inputs.push_back({"long run", Bytes(1000, 7)});
    inputs.push_back({"long literal", samples::noEqualNeighbours(1000)});
    inputs.push_back({"pairs", samples::randomBytes(3000, 5, 2)});
    for (const auto& [name, input] : inputs) {
        const Bytes expected = reference::rleEncode(input);
        for (const std::size_t piece : {1, 2, 3, 254, 255, 256, 257, 4096, 20000}) {
            RleStreamEncoder coder;
            ByteBuffer out;
            for (std::size_t at = 0; at < input.size(); at += piece) {
                coder.feed(std::span(input).subspan(at, std::min(piece, input.size() - at)), out);
            }
            coder.finish(out);
            EXPECT_EQ(Bytes(out.begin(), out.end()), expected) << name << " in pieces of " << piece;
        }
    }
}

TEST(RleCodec, DecoderMatchesReferenceOnDamagedStreams) {
    std::mt19937 rng(7);
    const auto inputs = samples::corpus();
    for (int round = 0; round < 3000; ++round) {
        const Bytes& input = inputs[rng() % inputs.size()].bytes;
        Bytes stream = encode(input);
        switch (rng() % 4) {
            case 0:
                break;
            case 1:
                if (!stream.empty())
                    stream[rng() % stream.size()] = static_cast<std::uint8_t>(rng());
                break;
            case 2:
                stream.resize(stream.empty() ? 0 : rng() % stream.size());
                break;
            default:
                stream.insert(
                    stream.begin() + static_cast<std::ptrdiff_t>(rng() % (stream.size() + 1)),
                    static_cast<std::uint8_t>(rng() % 3));
        }
        const std::size_t lengths[] = {0, input.size(), input.size() + 1,
                                       input.empty() ? 1 : input.size() - 1};
        for (std::size_t expected : lengths) {
            SCOPED_TRACE(testing::Message() << "round " << round << " expected " << expected);
            Bytes want;
            Bytes got;
            const CodecStatus status = reference::rleDecode(stream, expected, want);
            ASSERT_EQ(rleDecode(stream, expected, got, kNoLimit), status);
            if (status == CodecStatus::ok) {
                ASSERT_EQ(got, want);
            }
            // The check that writes nothing finds the same, and the same length.
            std::size_t length = 99;
            ASSERT_EQ(rleCheck(stream, expected, kNoLimit, length), status);
            ASSERT_EQ(length, status == CodecStatus::ok ? want.size() : 0);
        }
    }
}

TEST(RleCodec, WorkBuffersFormLeavesInputAndChains) {
    const Bytes original = samples::runHeavy(5000, 11);
    WorkBuffers wb;
    wb.input.assign(original.begin(), original.end());
    rleEncode(wb);
    EXPECT_EQ(Bytes(wb.input.begin(), wb.input.end()), original);
    EXPECT_EQ(Bytes(wb.output.begin(), wb.output.end()), encode(original));
    wb.advance();
    EXPECT_EQ(rleDecode(wb, original.size(), kNoLimit), CodecStatus::ok);
    EXPECT_EQ(Bytes(wb.output.begin(), wb.output.end()), original);
}

}  // namespace
}  // namespace kob
