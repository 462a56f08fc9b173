// The method pipeline and the version 3 method choice.
#include "archive/methods.h"

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format_rules.h"
#include "codecs/prefix.h"
#include "codecs/rle.h"

namespace kob {

namespace {

std::string_view extensionOf(std::string_view name) {
    // The last '.' of the whole name counts, folders included: "a.b/readme" has ".b/readme".
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

[[noreturn]] void throwTooLargeForPrefix(std::string_view subject) {
    const std::string cause = "is too large for rank-prefix coding";
    throw Error(ErrorCode::limit, std::string(subject), quoteName(subject) + " " + cause, cause);
}

}  // namespace

std::string entryMethod(ArchiveVersion version, std::string_view entryMethodText,
                        std::string_view archiveMethod) {
    if (version != ArchiveVersion::v3) return std::string(archiveMethod);
    return entryMethodText.empty() ? "0" : std::string(entryMethodText);
}

void applyMethods(WorkBuffers& wb, std::string_view methodString, std::string_view subject) {
    if (isStoredMethod(methodString)) return;
    for (auto it = methodString.rbegin(); it != methodString.rend(); ++it) {
        if (*it == '1') {
            rleEncode(wb);
        } else if (*it == '2') {
            if (prefixEncode(wb) != CodecStatus::ok) throwTooLargeForPrefix(subject);
        } else {
            continue;
        }
        wb.advance();
    }
}

bool nameSelectsPrefix(std::string_view entryName) {
    const std::string_view extension = extensionOf(entryName);
    return extension == ".xml" || extension == ".vert" || extension == ".frag";
}

std::string_view chooseMethod(std::string_view entryName, std::span<const std::uint8_t> bytes) {
    if (nameSelectsPrefix(entryName)) return "2";
    return rleEncodedSize(bytes) < bytes.size() ? "1" : "0";
}

namespace {

// What codeBytes made of an entry's bytes.
struct Coded {
    std::string methodText;  // version 3: the entry's method text
    bool stored = false;     // the payload is the bytes as they are; else it was appended
};

[[noreturn]] void throwGrownTooLarge(std::string_view name, std::size_t size) {
    throw entryTooLarge(std::string(name),
                        "grows to " + std::to_string(size) + " bytes when coded");
}

// Picks the method (version 3) or applies `methodString` (versions 1 and 2) to `bytes`, as
// encodeEntry describes. Unless the payload is the bytes as they are, the step that codes last
// (the first '1' or '2' of the method string) appends it to `out`, so that it is written once,
// where it goes; the steps before it go through the work buffers. `bytes` is then left with
// unspecified contents. On a throw `out` is as it was.
Coded codeBytes(std::string_view name, ByteBuffer& bytes, ArchiveVersion version,
                std::string_view methodString, WorkBuffers& wb, ByteBuffer& out) {
    checkNameLength(name);
    if (!entrySizeFits(bytes.size()))
        throw entryTooLarge(std::string(name),
                            "is " + std::to_string(bytes.size()) + " bytes long");
    Coded coded;
    std::string_view method = methodString;
    std::size_t trialSize = 0;
    if (version == ArchiveVersion::v3) {
        if (nameSelectsPrefix(name)) {
            method = "2";
        } else {
            trialSize = rleEncodedSize(bytes);
            method = trialSize < bytes.size() ? "1" : "0";
        }
        if (!isStoredMethod(method)) coded.methodText = method;
    }
    const std::size_t last = method.find_first_of("12");
    if (last == std::string_view::npos) {  // "0", or characters that do nothing
        coded.stored = true;
        return coded;
    }
    wb.input.swap(bytes);
    wb.output.clear();
    applyMethods(wb, method.substr(last + 1), name);
    const std::size_t start = out.size();
    if (method[last] == '1') {
        // A version 3 trial measured the stream already.
        const bool measured = version == ArchiveVersion::v3;
        out.resize(start + (measured ? trialSize : rleEncodedSize(wb.input)));
        rleEncodeInto(wb.input, std::span(out).subspan(start));
    } else if (prefixEncodeAppend(wb.input, out) != CodecStatus::ok) {
        throwTooLargeForPrefix(name);
    }
    // The last step's input, in the work buffers now, is kept only as far as they keep any.
    if (wb.input.capacity() > WorkBuffers::kKeptCapacity) ByteBuffer().swap(wb.input);
    if (!entrySizeFits(out.size() - start)) {
        const std::size_t grown = out.size() - start;
        out.resize(start);
        throwGrownTooLarge(name, grown);
    }
    return coded;
}

}  // namespace

EncodedEntry encodeEntry(std::string name, ByteBuffer&& bytes, ArchiveVersion version,
                         std::string_view methodString, WorkBuffers& wb) {
    EncodedEntry entry;
    entry.originalSize = static_cast<std::uint32_t>(bytes.size());
    Coded coded = codeBytes(name, bytes, version, methodString, wb, entry.payload);
    entry.methodText = std::move(coded.methodText);
    if (coded.stored) entry.payload = std::move(bytes);
    entry.name = std::move(name);
    return entry;
}

std::string encodeEntryInto(std::string_view name, ByteBuffer& bytes, ArchiveVersion version,
                            std::string_view methodString, WorkBuffers& wb, ByteBuffer& out) {
    Coded coded = codeBytes(name, bytes, version, methodString, wb, out);
    if (coded.stored) out.insert(out.end(), bytes.begin(), bytes.end());
    return std::move(coded.methodText);
}

}  // namespace kob
