// PayloadEncoder: a method string's coding steps applied to bytes that arrive in pieces, for
// files too large to hold whole. Run-length steps need nothing beforehand; each rank-prefix
// step needs the counts of its own input, made by an earlier pass over the file (countPass).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/byte_buffer.h"
#include "codecs/prefix.h"
#include "codecs/rle.h"

namespace kob {

// The coding steps of `methodString` ('1' and '2') in the order they apply: its last
// character first. Empty for stored ("0") and for strings without coding characters.
std::string codingSteps(std::string_view methodString);

class PayloadEncoder {
  public:
    using Sink = std::function<void(std::span<const std::uint8_t>)>;

    // Runs the first `stepCount` of `steps` (codingSteps order); `tables` holds the counts for
    // the rank-prefix steps among them, in order. Throws Error (limit), naming `subject`, when
    // a rank-prefix step's input is too large for it. Keeps its buffers from the last start.
    void start(std::string_view steps, std::size_t stepCount,
               const std::vector<PrefixCounts>& tables, const std::string& subject);
    // Hands `sink` what the piece settles of the output.
    void feed(std::span<const std::uint8_t> piece, const Sink& sink);
    // Hands `sink` the rest of the output.
    void finish(const Sink& sink);
    // False when a rank-prefix step was fed other bytes than it counted: the file changed
    // between the passes, and the output is no coding of what was fed.
    bool matchedCounts() const noexcept;

  private:
    struct Stage {
        char digit = '1';
        RleStreamEncoder rle;
        PrefixStreamEncoder prefix;
        ByteBuffer out;
    };
    void feedFrom(std::size_t first, std::span<const std::uint8_t> data, const Sink& sink);

    std::vector<Stage> stages_;
    std::size_t count_ = 0;
};

}  // namespace kob
