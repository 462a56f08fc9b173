// Throughput of the four codec operations on three 64 MiB inputs: real text, run-heavy data
// and random bytes. Inputs come from the folder named by KOB_BENCH_INPUTS (text.bin, runs.bin,
// random.bin) when it is set, else they are made here; `--kob_write_inputs=DIR` writes the
// made inputs to DIR and exits, so other tools can be measured on the very same files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codecs/prefix.h"
#include "codecs/rle.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kInputSize = std::size_t{64} << 20;
constexpr std::size_t kNoLimit = std::size_t{1} << 40;

Bytes readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return {};
    Bytes bytes(static_cast<std::size_t>(file.tellg()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

bool looksLikeText(const Bytes& bytes) {
    const auto head = std::min<std::size_t>(bytes.size(), 4096);
    return head > 0 && std::find(bytes.begin(), bytes.begin() + static_cast<long>(head), 0) ==
                           bytes.begin() + static_cast<long>(head);
}

// Documentation, licences and markup from /usr/share, in a fixed order, repeated to fill.
Bytes makeText() {
    std::vector<fs::path> paths;
    auto collect = [&](const fs::path& root, bool markupOnly) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->path().extension() == ".gz") continue;
            const auto ext = it->path().extension();
            if (markupOnly && ext != ".txt" && ext != ".html" && ext != ".xml") continue;
            paths.push_back(it->path());
        }
    };
    collect("/usr/share/common-licenses", false);
    collect("/usr/share/doc", false);
    collect("/usr/share", true);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    Bytes text;
    for (const auto& path : paths) {
        if (text.size() >= kInputSize) break;
        const Bytes bytes = readFile(path);
        if (looksLikeText(bytes)) text.insert(text.end(), bytes.begin(), bytes.end());
    }
    if (text.empty()) {
        const std::string filler = "No text files were found under /usr/share. ";
        text.assign(filler.begin(), filler.end());
    }
    for (std::size_t have = text.size(); text.size() < kInputSize;) {
        text.insert(text.end(), text.begin(),
                    text.begin() + static_cast<long>(std::min(have, kInputSize - text.size())));
    }
    text.resize(kInputSize);
    return text;
}

// Stretches of zeros between pieces of an uncompressed 8-bit image: rows of flat colour
// spans (sprites, masks) and rows of a noisy gradient (photos), in random order.
Bytes makeRuns() {
    std::mt19937_64 rng(42);
    Bytes out;
    out.reserve(kInputSize + 65536);
    while (out.size() < kInputSize) {
        switch (rng() % 4) {
            case 0:
                out.insert(out.end(), 1 + rng() % 16384, 0);
                break;
            case 1:
            case 2:
                for (std::size_t row = 0; row < 16; ++row) {
                    for (std::size_t x = 0; x < 256;) {
                        const std::size_t span = std::min<std::size_t>(1 + rng() % 48, 256 - x);
                        out.insert(out.end(), span, static_cast<std::uint8_t>(rng() % 16));
                        x += span;
                    }
                }
                break;
            default: {
                auto level = static_cast<int>(rng() % 256);
                for (std::size_t x = 0; x < 4096; ++x) {
                    level = std::clamp(level + static_cast<int>(rng() % 3) - 1, 0, 255);
                    out.push_back(static_cast<std::uint8_t>(level));
                }
            }
        }
    }
    out.resize(kInputSize);
    return out;
}

// A file of a few KiB, as most of a game's text files are: the cost of starting a stream
// (its tables) shows here, where a long stream hides it.
Bytes makeSmallText() {
    Bytes out = makeText();
    out.resize(4096);
    return out;
}

// A few KiB of words with runs of random byte values between them, as the small files of
// bench/compare_tar_zip.sh are: short codes for the words and long ones for the runs' values,
// mixed, so that a decoder's branch on a code's length is a coin toss.
Bytes makeSmallMixed() {
    static const char* const kWords[] = {"tile",    "mesh",  "vertex", "shader", "level",  "model",
                                         "texture", "sound", "entity", "light",  "<node/>"};
    std::mt19937 rng(11);
    Bytes out;
    while (out.size() < 4096) {
        if (rng() % 5 != 0) {
            const std::string word = std::string(kWords[rng() % std::size(kWords)]) + " ";
            out.insert(out.end(), word.begin(), word.end());
        } else {
            out.insert(out.end(), 2 + rng() % 39, static_cast<std::uint8_t>(rng()));
        }
    }
    out.resize(4096);
    return out;
}

Bytes makeRandom() {
    std::mt19937_64 rng(7);
    Bytes out(kInputSize);
    for (std::size_t i = 0; i < out.size(); i += 8) {
        const std::uint64_t v = rng();
        for (std::size_t j = 0; j < 8; ++j) out[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
    }
    return out;
}

struct Input {
    const char* name;
    Bytes (*make)();
    Bytes original;
    Bytes rle;
    Bytes prefix;
};

std::vector<Input> gInputs = {
    {"text", makeText, {}, {}, {}},          {"text4k", makeSmallText, {}, {}, {}},
    {"mixed4k", makeSmallMixed, {}, {}, {}}, {"runs", makeRuns, {}, {}, {}},
    {"random", makeRandom, {}, {}, {}},
};

void prepare(Input& input) {
    if (const char* dir = std::getenv("KOB_BENCH_INPUTS")) {
        input.original = readFile(fs::path(dir) / (std::string(input.name) + ".bin"));
    }
    if (input.original.empty()) input.original = input.make();
    kob::rleEncode(input.original, input.rle);
    if (kob::prefixEncode(input.original, input.prefix) != kob::CodecStatus::ok) std::abort();
}

void finish(benchmark::State& state, const Input& input, const Bytes& out) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.original.size()));
    state.counters["ratio"] =
        static_cast<double>(out.size()) / static_cast<double>(input.original.size());
}

// The output vector is reused across iterations, as a reader or writer reuses its buffers;
// one untimed call first sizes it, so that no iteration pays for fresh pages.
void rleEncodeBench(benchmark::State& state, const Input& input) {
    Bytes out;
    kob::rleEncode(input.original, out);
    for (auto _ : state) {
        kob::rleEncode(input.original, out);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, input, out);
}

// The size pass alone, as a version 3 writer's trial runs it on every file it may store.
void rleSizeBench(benchmark::State& state, const Input& input) {
    for (auto _ : state) benchmark::DoNotOptimize(kob::rleEncodedSize(input.original));
    finish(state, input, input.rle);
}

void prefixEncodeBench(benchmark::State& state, const Input& input) {
    Bytes out;
    benchmark::DoNotOptimize(kob::prefixEncode(input.original, out));
    for (auto _ : state) {
        benchmark::DoNotOptimize(kob::prefixEncode(input.original, out));
    }
    finish(state, input, out);
}

// range(0) == 1: the length is given, as a reader knows it from the entry; 0: counted.
void rleDecodeBench(benchmark::State& state, const Input& input) {
    const std::size_t length = state.range(0) ? input.original.size() : 0;
    Bytes out;
    benchmark::DoNotOptimize(kob::rleDecode(input.rle, length, out, kNoLimit));
    for (auto _ : state) {
        if (kob::rleDecode(input.rle, length, out, kNoLimit) != kob::CodecStatus::ok) {
            state.SkipWithError("rleDecode failed");
        }
    }
    if (out != input.original) state.SkipWithError("rleDecode gave other bytes");
    finish(state, input, input.rle);
}

void prefixDecodeBench(benchmark::State& state, const Input& input) {
    const std::size_t length = state.range(0) ? input.original.size() : 0;
    Bytes out;
    benchmark::DoNotOptimize(kob::prefixDecode(input.prefix, length, out, kNoLimit));
    for (auto _ : state) {
        if (kob::prefixDecode(input.prefix, length, out, kNoLimit) != kob::CodecStatus::ok) {
            state.SkipWithError("prefixDecode failed");
        }
    }
    if (out != input.original) state.SkipWithError("prefixDecode gave other bytes");
    finish(state, input, input.prefix);
}

// A walk that checks a stream of a known length without writing its bytes, as verify without
// a source folder runs it: rleCheck on the run-length stream, prefixCheck on the rank-prefix
// one.
template <auto Check, Bytes Input::*Stream>
void checkBench(benchmark::State& state, const Input& input) {
    const std::size_t length = input.original.size();
    std::size_t checked = 0;
    for (auto _ : state) {
        if (Check(input.*Stream, length, kNoLimit, checked) != kob::CodecStatus::ok) {
            state.SkipWithError("the check failed");
        }
    }
    if (checked != length) state.SkipWithError("the check found another length");
    finish(state, input, input.*Stream);
}

// The rank-prefix decoder with its four-lane layer (range(0) == 4) and with one lane (1), the
// length given; run with --benchmark_filter=prefixLanes to see the two side by side.
void prefixLanesBench(benchmark::State& state, const Input& input) {
    const bool lanes = state.range(0) == 4;
    Bytes out;
    const std::size_t length = input.original.size();
    benchmark::DoNotOptimize(
        kob::detail::prefixDecodeLanes(input.prefix, length, out, kNoLimit, lanes));
    for (auto _ : state) {
        if (kob::detail::prefixDecodeLanes(input.prefix, length, out, kNoLimit, lanes) !=
            kob::CodecStatus::ok) {
            state.SkipWithError("prefixDecode failed");
        }
    }
    if (out != input.original) state.SkipWithError("prefixDecode gave other bytes");
    finish(state, input, input.prefix);
}

bool writeInputs(const std::string& dir) {
    fs::create_directories(dir);
    for (Input& input : gInputs) {
        const Bytes bytes = input.make();
        std::ofstream file(fs::path(dir) / (std::string(input.name) + ".bin"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!file) return false;
    }
    return true;
}

std::string label(const char* operation, const char* input) {
    std::string text = operation;
    text += '/';
    text += input;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string writeFlag = "--kob_write_inputs=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(writeFlag, 0) == 0) return writeInputs(arg.substr(writeFlag.size())) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    for (Input& input : gInputs) {
        prepare(input);
        benchmark::RegisterBenchmark(label("rleEncode", input.name).c_str(), rleEncodeBench, input)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(label("rleSize", input.name).c_str(), rleSizeBench, input)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(label("rleDecode", input.name).c_str(), rleDecodeBench, input)
            ->ArgName("known")
            ->Arg(1)
            ->Arg(0)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(label("rleCheck", input.name).c_str(),
                                     checkBench<kob::rleCheck, &Input::rle>, input)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(label("prefixEncode", input.name).c_str(), prefixEncodeBench,
                                     input)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(label("prefixDecode", input.name).c_str(), prefixDecodeBench,
                                     input)
            ->ArgName("known")
            ->Arg(1)
            ->Arg(0)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(label("prefixCheck", input.name).c_str(),
                                     checkBench<kob::prefixCheck, &Input::prefix>, input)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(label("prefixLanes", input.name).c_str(), prefixLanesBench,
                                     input)
            ->ArgName("lanes")
            ->Arg(1)
            ->Arg(4)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
