// refuseSourceFileAsArchive: both paths resolved through their links, then compared component
// by component; only a regular file's first bytes are read.
#include "pack/source_file_as_archive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format.h"
#include "archive/path_text.h"
#include "platform/input_file.h"

namespace kob {

namespace {

namespace fs = std::filesystem;

bool isInside(const fs::path& folder, const fs::path& file) {
    const auto [stop, rest] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    // A trailing separator leaves an empty last component on some systems.
    return (stop == folder.end() || stop->empty()) && rest != file.end();
}

}  // namespace

bool startsAsArchive(const std::string& path) {
    platform::InputFile file;
    if (file.open(path) != 0) return true;  // the build names what is wrong with it
    std::array<std::uint8_t, format::kMagic.size()> head{};
    std::size_t done = 0;
    if (file.readAt(0, head.data(), head.size(), done) != 0) return true;
    return std::string_view(reinterpret_cast<const char*>(head.data()), done) == format::kMagic;
}

void refuseSourceFileAsArchive(const std::string& sourceFolder, const std::string& archivePath) {
    std::error_code ec;
    const fs::path archive = pathOfText(archivePath);
    if (!fs::is_regular_file(archive, ec) || fs::file_size(archive, ec) == 0 || ec) return;
    const fs::path resolvedArchive = fs::canonical(archive, ec);
    if (ec) return;
    const fs::path resolvedSource = fs::canonical(pathOfText(sourceFolder), ec);
    if (ec || !isInside(resolvedSource, resolvedArchive) || startsAsArchive(archivePath)) return;
    throw Error(ErrorCode::invalidArgument, archivePath,
                "cannot write archive " + quotePath(archivePath) + ": it is a file of the folder " +
                    quotePath(sourceFolder) +
                    ", not an archive, and replacing it would lose it from both the folder and the "
                    "archive");
}

}  // namespace kob
