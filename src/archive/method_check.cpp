// methodMisfit: each payload's first step checked by its header, then each entry decoded into a
// sink that keeps nothing.
#include "archive/method_check.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "archive/entry_path.h"
#include "archive/little_endian.h"
#include "archive/methods.h"
#include "codecs/byte_sink.h"

namespace kob {

namespace {

// The method character undone first: the first '1' or '2' of the string, or 0 when none.
char firstStep(const std::string& method) {
    if (isStoredMethod(method)) return 0;
    for (const char c : method) {
        if (c == '1' || c == '2') return c;
    }
    return 0;
}

// Why `entry`'s payload cannot be a rank-prefix stream, or empty.
std::string prefixHeaderMisfit(const ArchiveReader& reader, const EntryView& entry) {
    std::array<std::uint8_t, 5> header{};
    if (reader.readStoredStart(entry, header) < header.size())
        return "is too short for a rank-prefix header";
    const std::uint32_t bits = getLe32(header.data());
    const std::uint64_t values = bits == 0 ? 0 : std::uint64_t{header[4]} + 1;
    const std::uint64_t expected = values + 6 + bits / 8;
    if (entry.storedSize != expected) {
        return "is " + std::to_string(entry.storedSize) + " bytes, not the " +
               std::to_string(expected) + " that its rank-prefix header gives";
    }
    return {};
}

}  // namespace

std::string methodMisfit(const ArchiveReader& reader) {
    for (const EntryView& entry : reader.entries()) {
        const std::string method = reader.methodOf(entry);
        // A string that codes nothing takes any bytes as they are: nothing to read.
        if (firstStep(method) == 0) continue;
        if (firstStep(method) == '2') {
            const std::string misfit = prefixHeaderMisfit(reader, entry);
            if (!misfit.empty())
                return quotePath(reader.displayName()) + ": " + quoteName(entry.name) + " " +
                       misfit;
        }
        try {
            DiscardSink sink;
            reader.readTo(entry, sink);
        } catch (const Error& e) {
            if (e.code() != ErrorCode::corruptEntry) throw;
            // Only a stream fault shows the method wrong; an entry over the size limit is
            // refused when it is read, as under a right method.
            if (std::string_view(e.what()).find(" decoding failed: ") != std::string_view::npos)
                return e.what();
        }
    }
    return {};
}

}  // namespace kob
