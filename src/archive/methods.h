// Method strings: which transforms make an entry's payload from its bytes.
//
// The text that is exactly "0" means stored: the bytes are the payload and no step runs.
// Any other text, the empty one included, runs its characters from the last to the first:
// '1' the run-length encoder, '2' the rank-prefix encoder, anything else nothing. A reader
// undoes them from the first character to the last.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "codecs/byte_buffer.h"
#include "codecs/work_buffers.h"

namespace kob {

inline bool isStoredMethod(std::string_view methodString) {
    return methodString == "0";
}

// The method string that made an entry's payload: in version 3 the entry's own method text,
// "0" when it records none (stored); in versions 1 and 2 the archive's, `archiveMethod`.
std::string entryMethod(ArchiveVersion version, std::string_view entryMethodText,
                        std::string_view archiveMethod);

// Runs the method string over `wb.input`; the payload is left in `wb.input`.
// Throws Error (limit) when a step cannot take its input; `subject` names the entry.
void applyMethods(WorkBuffers& wb, std::string_view methodString, std::string_view subject);

// Version 3: the method an entry gets, "0", "1" or "2". Run-length coding when its trial
// length is strictly smaller than the bytes; rank-prefix coding, whatever the sizes, when the
// text from the name's last '.' to its end is exactly ".xml", ".vert" or ".frag".
std::string_view chooseMethod(std::string_view entryName, std::span<const std::uint8_t> bytes);

// Version 3: whether the name alone selects rank-prefix coding (see chooseMethod).
bool nameSelectsPrefix(std::string_view entryName);

// One entry, ready to be appended: its name, method text (version 3), payload and the
// length of its source bytes.
struct EncodedEntry {
    std::string name;
    std::string methodText;
    ByteBuffer payload;
    std::uint32_t originalSize = 0;
};

// Makes an entry from a file's bytes, taken over from `bytes`: picks the method (version 3)
// or applies `methodString` (versions 1 and 2). `wb` is scratch owned by the caller.
// Throws Error (limit) when the name, the bytes or the payload exceed the format's limits;
// nothing else has happened then.
EncodedEntry encodeEntry(std::string name, ByteBuffer&& bytes, ArchiveVersion version,
                         std::string_view methodString, WorkBuffers& wb);
// The same for a caller that collects payloads back to back: appends the payload to `out` and
// returns the entry's method text. Every buffer keeps its storage, so that a worker coding
// many small files allocates nothing once they have grown; `bytes` is left with unspecified
// contents. Throws as encodeEntry, and `out` is then as it was.
std::string encodeEntryInto(std::string_view name, ByteBuffer& bytes, ArchiveVersion version,
                            std::string_view methodString, WorkBuffers& wb, ByteBuffer& out);

}  // namespace kob
