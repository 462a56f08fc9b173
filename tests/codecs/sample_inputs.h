// Deterministic inputs of the shapes the codecs meet: random bytes, text, long runs, small
// alphabets (equal neighbours at every offset), and lengths around the 255-byte packet limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kob::samples {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// "03 61 00 01 62" -> {0x03, 0x61, 0x00, 0x01, 0x62}
inline Bytes fromHex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes randomBytes(std::size_t length, unsigned seed, unsigned alphabet = 256) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<unsigned> pick(0, alphabet - 1);
    Bytes out(length);
    for (auto& b : out) b = static_cast<std::uint8_t>(pick(rng));
    return out;
}

inline Bytes textLike(std::size_t length, unsigned seed) {
    static const char* const words[] = {"the",  "archive", "of",     "all",   "data", "bool",
                                        "see",  "address", "little", "shall", "an",   "and",
                                        "Zoom", "<tag>",   "1024",   "x",     "\n\n"};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::string text;
    while (text.size() < length) {
        text += words[pick(rng)];
        text += (rng() % 9 == 0) ? ".  " : " ";
    }
    text.resize(length);
    return bytesOf(text);
}

// Runs of random length (often past 255) of random values, some separated by literal bytes.
inline Bytes runHeavy(std::size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < length) {
        const std::size_t run = 1 + rng() % 700;
        out.insert(out.end(), run, static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng()));
        for (auto i = rng() % 5; i > 0; --i) out.push_back(static_cast<std::uint8_t>(rng()));
    }
    out.resize(length);
    return out;
}

// Bytes in which no two neighbours are equal.
inline Bytes noEqualNeighbours(std::size_t length) {
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
    return out;
}

inline Bytes allValues() {
    Bytes out(256);
    for (unsigned v = 0; v < 256; ++v) out[v] = static_cast<std::uint8_t>(v);
    return out;
}

struct Named {
    std::string name;
    Bytes bytes;
};

// The shared corpus for round trips and comparisons with the reference models.
inline std::vector<Named> corpus() {
    std::vector<Named> all = {
        {"empty", {}},
        {"one_byte", {0x61}},
        {"all_values", allValues()},
        {"random_5000", randomBytes(5000, 1)},
        {"random_70000", randomBytes(70000, 2)},
        {"three_letters", randomBytes(9000, 3, 3)},
        {"two_letters", randomBytes(4000, 4, 2)},
        {"text_60000", textLike(60000, 5)},
        {"runs_100000", runHeavy(100000, 6)},
        {"zeros_1000", Bytes(1000, 0)},
        {"one_value_100003", Bytes(100003, 0xAB)},
    };
    for (std::size_t length : {2u, 3u, 17u, 254u, 255u, 256u, 509u, 510u, 511u, 766u}) {
        all.push_back({"literal_" + std::to_string(length), noEqualNeighbours(length)});
        all.push_back({"run_" + std::to_string(length), Bytes(length, 0x78)});
    }
    return all;
}

}  // namespace kob::samples
