// CodecStatus: why a decoder refused a stream, or why an encoder could not take an input.
#pragma once

#include <cstdint>

namespace kob {

enum class CodecStatus : std::uint8_t {
    ok = 0,
    truncated,       // a packet, header or rank table runs past the end of the input
    badCode,         // a prefix code with more than eight one-bits in a row
    badRank,         // a prefix code names a rank at or beyond the rank table's length
    lengthMismatch,  // the stream decodes to another length than the one expected
    outputLimit,     // decoding would produce more bytes than the caller allows
    inputTooLarge,   // the input lies outside the codec's 32-bit range
};

// A short English phrase for messages, e.g. "stream is truncated".
const char* describe(CodecStatus status) noexcept;

}  // namespace kob
