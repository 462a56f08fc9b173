// Streaming decoders against the whole-stream decoders: the same bytes and the same status for
// sound and damaged streams, however the stream is cut into pieces; output pieces within the
// bound; and a chain of steps that reports the step a step-by-step decoding would refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "codecs/decoder_chain.h"
#include "codecs/prefix.h"
#include "codecs/rle.h"
#include "codecs/sample_inputs.h"
#include "codecs/stream_decoder.h"

namespace kob {
namespace {

using samples::Bytes;
using samples::fromHex;

// Keeps what it is given and the largest piece.
class CollectSink final : public ByteSink {
  public:
    // The joined bytes no longer show where one piece ended, so the largest size is noted here for
    // streamDecode to hold against kSinkPieceSize. An empty piece counts as a test failure: a
    // decoder with nothing to pass on must not call write.
    void write(std::span<const std::uint8_t> bytes) override {
        EXPECT_FALSE(bytes.empty());
        largest = std::max(largest, bytes.size());
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    Bytes all;
    std::size_t largest = 0;
};

enum class Codec { rle, prefix };

// The bytes count only when status is ok; after a fault, expectSame compares the status alone.
struct Result {
    CodecStatus status;
    Bytes bytes;
};

Result wholeDecode(Codec codec, const Bytes& stream, std::size_t expected, std::size_t max) {
    Result r;
    r.status = codec == Codec::rle ? rleDecode(stream, expected, r.bytes, max)
                                   : prefixDecode(stream, expected, r.bytes, max);
    return r;
}

// Feeds `stream` cut at `cuts` (ascending positions).
Result streamDecode(Codec codec, const Bytes& stream, std::size_t expected, std::size_t max,
                    const std::vector<std::size_t>& cuts) {
    // The decoder is built on the sink, so the sink is declared first and is destroyed last.
    CollectSink sink;
    std::unique_ptr<StreamDecoder> d;
    if (codec == Codec::rle) {
        d = std::make_unique<RleStreamDecoder>(sink, expected, max);
    } else {
        d = std::make_unique<PrefixStreamDecoder>(sink, expected, max);
    }
    Result r{CodecStatus::ok, {}};
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    // The stream's end closes the last piece: 5 bytes cut at {2} arrive as 0-2 and 2-5. A cut at 0
    // or at the end adds an empty piece, which must change nothing.
    ends.push_back(stream.size());
    for (const std::size_t to : ends) {
        // The cuts must ascend and stay within the stream, since to - from is unsigned and would
        // wrap to a huge count.
        const CodecStatus s = d->feed(std::span(stream).subspan(from, to - from));
        from = to;
        if (s != CodecStatus::ok) {
            r.status = s;
            break;
        }
    }
    // Some faults show only when no more bytes come, such as a run count without its value. After
    // a refused piece, finish is not called and the first fault stands.
    if (r.status == CodecStatus::ok) r.status = d->finish();
    // Checked after a fault too: bytes already written to the sink cannot be taken back, so a
    // decoder must stop at the bound before it writes, not after.
    EXPECT_LE(sink.all.size(), expected != 0 ? expected : max);
    EXPECT_LE(sink.largest, kSinkPieceSize);
    if (r.status == CodecStatus::ok) {
        EXPECT_EQ(d->produced(), sink.all.size());
        r.bytes = std::move(sink.all);
    }
    return r;
}

// The ASSERT macros return from this function only, so the callers' loops go on to the next cut
// after a mismatch.
void expectSame(Codec codec, const Bytes& stream, std::size_t expected, std::size_t max,
                const std::vector<std::size_t>& cuts) {
    const Result want = wholeDecode(codec, stream, expected, max);
    const Result got = streamDecode(codec, stream, expected, max, cuts);
    ASSERT_EQ(got.status, want.status) << "expected " << expected << " max " << max;
    if (want.status == CodecStatus::ok) {
        ASSERT_EQ(got.bytes, want.bytes);
    }
}

Bytes rleOf(const Bytes& in) {
    Bytes out;
    rleEncode(in, out);
    return out;
}
Bytes prefixOf(const Bytes& in) {
    Bytes out;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(prefixEncode(in, out), CodecStatus::ok);
    return out;
}

// Sound and damaged streams of each codec, short enough to cut at every position.
std::vector<Bytes> smallStreams(Codec codec) {
    std::vector<Bytes> streams;
    const Bytes inputs[] = {{},
                            samples::bytesOf("abcabcaab"),
                            samples::randomBytes(40, 1, 3),
                            samples::noEqualNeighbours(300),
                            Bytes(700, 0x41),
                            samples::allValues()};
    std::mt19937 rng(5);
    for (const Bytes& input : inputs) {
        const Bytes sound = codec == Codec::rle ? rleOf(input) : prefixOf(input);
        streams.push_back(sound);
        // Six rounds apply each of the three kinds of damage twice. The empty test matters because
        // an empty input has an empty run-length stream, and rng() % 0 is undefined.
        for (int i = 0; i < 6 && !sound.empty(); ++i) {
            Bytes changed = sound;
            switch (i % 3) {
                case 0:
                    // % binds tighter than <<, so the shift is 0 to 7 and exactly one bit flips.
                    changed[rng() % changed.size()] ^= static_cast<std::uint8_t>(1u << rng() % 8);
                    break;
                case 1:
                    // The new size is below the old one, so at least one byte goes and possibly
                    // all of them.
                    changed.resize(rng() % changed.size());
                    break;
                default:
                    changed[rng() % changed.size()] = 0xFF;
            }
            streams.push_back(changed);
        }
    }
    // Faults that only a few bytes show.
    const Bytes handMade[] = {
        fromHex("02 61 03"),
        fromHex("00 03 61 62"),
        fromHex("00 00"),  // run-length
        fromHex("03 00 00 00 00 61 02"),
        fromHex("09 00 00 00 00 61 FF 01"),  // rank-prefix
        fromHex("04 00 00 80 FF"),
        fromHex("04 00 00 00 01 62"),
        fromHex("08 00 00 00 00 61 FF 00"),
    };
    // Both codecs get all of these, since agreement is what counts. By the reference walk, 03 00
    // 00 00 00 61 02 has three code bits, 0 1 0: rank 0, then rank 1, which a table of one value
    // refuses as badRank. With FF 01 and nine bits, the ninth one-bit is badCode; with FF 00 and
    // eight bits, the walk ends inside a code and the result is ok.
    for (const Bytes& b : handMade) streams.push_back(b);
    return streams;
}

TEST(StreamDecoder, AgreesWithWholeDecodingAtEveryCut) {
    for (const Codec codec : {Codec::rle, Codec::prefix}) {
        for (const Bytes& stream : smallStreams(codec)) {
            SCOPED_TRACE(testing::Message() << (codec == Codec::rle ? "rle " : "prefix ")
                                            << testing::PrintToString(stream).substr(0, 120));
            const Result counted = wholeDecode(codec, stream, 0, std::size_t{1} << 20);
            // For n = 9 the modes below are limits 9 and 8 with the length counted, lengths 10 and
            // 8, and length 10 over limit 9. At n = 0, n - 1 would wrap, and an expected length of
            // 0 would mean "not given", hence the 0 and 1 used instead.
            const std::size_t n = counted.bytes.size();
            // Lengths and limits around the true one reach every limit and mismatch path.
            const std::pair<std::size_t, std::size_t> modes[] = {
                {0, std::size_t{1} << 20},
                {0, n},
                {0, n == 0 ? 0 : n - 1},
                {n + 1, std::size_t{1} << 20},
                {n == 0 ? 1 : n - 1, std::size_t{1} << 20},
                {n + 1, n}};
            for (const auto& [expected, max] : modes) {
                expectSame(codec, stream, expected, max, {});
                for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
                    expectSame(codec, stream, expected, max, {cut});
                }
                std::vector<std::size_t> everyByte;
                // streamDecode adds the final end itself, so a 5-byte stream needs only the cuts 1
                // to 4 to arrive byte by byte.
                for (std::size_t at = 1; at < stream.size(); ++at) everyByte.push_back(at);
                expectSame(codec, stream, expected, max, everyByte);
            }
        }
    }
}

// Long streams in random pieces, with damage deep inside; outputs of several sink pieces.
TEST(StreamDecoder, AgreesWithWholeDecodingOnLongStreams) {
    std::mt19937 rng(9);
    const Bytes inputs[] = {samples::textLike(700000, 2), samples::runHeavy(900000, 3),
                            samples::randomBytes(300000, 4)};
    for (const Codec codec : {Codec::rle, Codec::prefix}) {
        for (const Bytes& input : inputs) {
            const Bytes sound = codec == Codec::rle ? rleOf(input) : prefixOf(input);
            Bytes flipped = sound;
            // The mask is not zero, so the byte surely changes. The result may be a fault or just
            // other output; either must match the whole decoder.
            flipped[sound.size() * 2 / 3] ^= 0x24;
            const Bytes cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(
                                                               sound.size() - sound.size() / 5));
            for (const Bytes* stream : std::vector<const Bytes*>{&sound, &flipped, &cut}) {
                std::vector<std::size_t> cuts;
                // Each step is at least 1, which keeps the cuts ascending as streamDecode needs.
                for (std::size_t at = rng() % 5000; at < stream->size(); at += 1 + rng() % 70000)
                    cuts.push_back(at);
                for (const std::size_t expected : {std::size_t{0}, input.size()}) {
                    SCOPED_TRACE(testing::Message() << "size " << stream->size());
                    expectSame(codec, *stream, expected, std::size_t{1} << 24, cuts);
                    // Half the input's length as the limit makes a sound stream run into it
                    // midway, after output has already been passed on.
                    expectSame(codec, *stream, 0, input.size() / 2, cuts);
                }
            }
        }
    }
}

struct ChainCase {
    const char* name;
    Bytes payload;
    CodecStatus status;
    std::size_t failedStep;
};

// "12" undone: run-length first, then rank-prefix.
TEST(DecoderChain, GivesTheBytesOrTheFirstStepThatFails) {
    const Bytes input = samples::textLike(200000, 8);
    const Bytes ranked = prefixOf(input);
    const Bytes payload = rleOf(ranked);
    Bytes badCodes = ranked;
    // Two bytes give sixteen one-bits. At most seven can be the low bits of a code already begun,
    // so nine or more remain in a row, one beyond the longest legal start. The eight ones of a
    // single byte could still belong to valid codes.
    badCodes[ranked.size() / 2] = 0xFF;
    badCodes[ranked.size() / 2 + 1] = 0xFF;
    // Both steps damaged: the rank-prefix step fails early, the run-length step only at its
    // end; the run-length step is reported, as step by step it would have been first.
    Bytes bothDamaged = rleOf(badCodes);
    // Whatever the last packet is, losing a byte truncates it: a run lacks its value, a literal is
    // one byte short.
    bothDamaged.pop_back();
    const ChainCase cases[] = {
        {"sound", payload, CodecStatus::ok, 0},
        {"second step damaged", rleOf(badCodes), CodecStatus::badCode, 1},
        {"both damaged", bothDamaged, CodecStatus::truncated, 0},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        CollectSink sink;
        // Listed in the order the payload passes through them, so failedStep 0 is run-length and 1
        // is rank-prefix. Each factory receives the sink its decoder writes to.
        const std::vector<DecoderChain::StepFactory> steps = {
            [](ByteSink& s) { return std::make_unique<RleStreamDecoder>(s, 0, 1u << 24); },
            [](ByteSink& s) { return std::make_unique<PrefixStreamDecoder>(s, 0, 1u << 24); },
        };
        DecoderChain chain(steps, sink);
        CodecStatus status = CodecStatus::ok;
        // The loop stops at the first status other than ok. For "both damaged" to end as
        // truncated, feed must therefore not return the second step's badCode while the first step
        // may still fail.
        for (std::size_t at = 0; at < c.payload.size() && status == CodecStatus::ok; at += 4096) {
            status = chain.feed(std::span(c.payload).subspan(
                at, std::min<std::size_t>(4096, c.payload.size() - at)));
        }
        if (status == CodecStatus::ok) status = chain.finish();
        EXPECT_EQ(status, c.status);
        if (status == CodecStatus::ok) {
            EXPECT_EQ(sink.all, input);
            EXPECT_EQ(chain.produced(), input.size());
            EXPECT_LE(sink.largest, kSinkPieceSize);
        } else {
            // Read only after a failure; the 0 in the sound case is never compared.
            EXPECT_EQ(chain.failedStep(), c.failedStep);
        }
    }
}

}  // namespace
}  // namespace kob
