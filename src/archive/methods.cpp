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

}  // namespace

std::string entryMethod(ArchiveVersion version, std::string_view entryMethodText,
                        std::string_view archiveMethod) {
    if (version != ArchiveVersion::v3) return std::string(archiveMethod);
    return entryMethodText.empty() ? "0" : std::string(entryMethodText);
}

void applyMethods(WorkBuffers& wb, std::string_view methodString, const std::string& subject) {
    if (isStoredMethod(methodString)) return;
    for (auto it = methodString.rbegin(); it != methodString.rend(); ++it) {
        if (*it == '1') {
            rleEncode(wb);
        } else if (*it == '2') {
            if (prefixEncode(wb) != CodecStatus::ok) {
                const std::string cause = "is too large for rank-prefix coding";
                throw Error(ErrorCode::limit, subject, quoteName(subject) + " " + cause, cause);
            }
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

EncodedEntry encodeEntry(std::string name, ByteBuffer&& bytes, ArchiveVersion version,
                         std::string_view methodString, WorkBuffers& wb) {
    checkNameLength(name);
    if (!entrySizeFits(bytes.size()))
        throw entryTooLarge(name, "is " + std::to_string(bytes.size()) + " bytes long");
    EncodedEntry entry;
    entry.originalSize = static_cast<std::uint32_t>(bytes.size());
    std::string_view method = methodString;
    std::size_t trialSize = 0;
    if (version == ArchiveVersion::v3) {
        if (nameSelectsPrefix(name)) {
            method = "2";
        } else {
            trialSize = rleEncodedSize(bytes);
            method = trialSize < bytes.size() ? "1" : "0";
        }
        if (!isStoredMethod(method)) entry.methodText = method;
    }

    if (isStoredMethod(method)) {
        entry.payload = std::move(bytes);
    } else {
        // The caller's bytes become the input; the input's old storage goes with the payload.
        wb.input.swap(bytes);
        wb.output.clear();
        if (method == "1" && version == ArchiveVersion::v3) {
            rleEncode(wb, trialSize);  // the trial measured the stream already
            wb.advance();
        } else {
            applyMethods(wb, method, name);
        }
        if (!entrySizeFits(wb.input.size())) {
            const std::size_t grown = wb.input.size();
            wb.input = {};
            throw entryTooLarge(name, "grows to " + std::to_string(grown) + " bytes when coded");
        }
        entry.payload.swap(wb.input);
    }
    entry.name = std::move(name);
    return entry;
}

}  // namespace kob
