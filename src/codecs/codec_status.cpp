// Message texts for CodecStatus.
#include "codecs/codec_status.h"

namespace kob {

// Maps each status to a string literal, so the returned pointer stays valid for the whole run and
// is not to be freed.
const char* describe(CodecStatus status) noexcept {
    switch (status) {
        case CodecStatus::ok:
            return "ok";
        case CodecStatus::truncated:
            return "stream is truncated";
        case CodecStatus::badCode:
            return "stream holds an invalid prefix code";
        case CodecStatus::badRank:
            return "stream names a rank beyond its rank table";
        case CodecStatus::lengthMismatch:
            return "stream decodes to an unexpected length";
        case CodecStatus::outputLimit:
            return "output would exceed the allowed size";
        case CodecStatus::inputTooLarge:
            return "input is too large for the codec";
    }
    // Reached only by a value without an enumerator, such as 7 cast to the type.
    return "unknown codec status";
}

}  // namespace kob
