// The source walk on POSIX: opendir/readdir, fstatat to follow links, fnmatch for excludes.
#include "pack/source_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format_rules.h"

namespace kob {

namespace {

unsigned char foldCase(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool walkOrderLess(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char fa = foldCase(static_cast<unsigned char>(a[i]));
        const unsigned char fb = foldCase(static_cast<unsigned char>(b[i]));
        if (fa != fb) return fa < fb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool matchesExclude(std::string_view pattern, std::string_view relativePath) {
    const std::string p(pattern);
    std::size_t start = 0;
    while (true) {
        const std::string tail(relativePath.substr(start));
        if (::fnmatch(p.c_str(), tail.c_str(), 0) == 0) return true;
        const auto slash = relativePath.find('/', start);
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

SourceWalker::SourceWalker(WalkOptions options) : options_(std::move(options)) {}

bool SourceWalker::excluded(std::string_view relativePath) const {
    return std::any_of(
        options_.excludes.begin(), options_.excludes.end(),
        [&](const std::string& pattern) { return matchesExclude(pattern, relativePath); });
}

void SourceWalker::walk() {
    const std::string& source = options_.sourceFolder;
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        throw systemError("cannot read source folder", source, errno);
    if (!S_ISDIR(st.st_mode)) {
        throw Error(ErrorCode::notAFolder, source,
                    "source folder " + quoteName(source) + " is not a folder");
    }
    DIR* probe = ::opendir(source.c_str());
    if (probe == nullptr) throw systemError("cannot read source folder", source, errno);
    ::closedir(probe);
    folderStack_.assign(
        1, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    walkDirectory("", source, options_.namePrefix, "");
}

void SourceWalker::walkDirectory(const std::string& subFolder, const std::string& basePath,
                                 const std::string& folderPrefix,
                                 const std::string& relativeFolder) {
    const std::string folderPath = basePath + subFolder;
    const std::string writePath = folderPrefix + subFolder + "/";
    const std::string readBase = folderPath + "/";

    std::unique_ptr<DIR, DirCloser> dir(::opendir(folderPath.c_str()));
    if (!dir) {
        const int err = errno;  // before anything else can change it
        problems_.push_back(
            SkippedPath::from(folderPath, systemError("cannot read folder", folderPath, err)));
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        // Dot-names are hidden; this also passes over "." and "..".
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    if (const int err = errno; err != 0) {
        problems_.push_back(
            SkippedPath::from(folderPath, systemError("cannot read folder", folderPath, err)));
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return walkOrderLess(a, b); });

    if (listedHook_) listedHook_(folderPath);

    const int dirFd = ::dirfd(dir.get());
    for (const std::string& name : names) {
        const std::string sourcePath = readBase + name;
        const std::string relative = relativeFolder.empty() ? name : relativeFolder + "/" + name;
        if (excluded(relative)) continue;

        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, 0) != 0) {
            const int err = errno;
            struct stat link {};
            const bool isLink = ::fstatat(dirFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISLNK(link.st_mode);
            if (err == ENOENT) {
                problems_.push_back(
                    {sourcePath,
                     isLink ? "dangling symbolic link" : "vanished after its folder was listed",
                     {},
                     ErrorCode::notFound});
            } else {
                problems_.push_back(SkippedPath::from(
                    sourcePath, systemError(isLink ? "cannot follow symbolic link" : "cannot read",
                                            sourcePath, err)));
            }
            continue;
        }
        const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                                    static_cast<std::uint64_t>(st.st_ino)};
        if (S_ISDIR(st.st_mode)) {
            if (std::find(folderStack_.begin(), folderStack_.end(), identity) !=
                folderStack_.end()) {
                problems_.push_back(
                    {sourcePath,
                     "symbolic link loop: leads back to a folder above it; not entered",
                     {},
                     ErrorCode::io});
                continue;
            }
            folderStack_.push_back(identity);
            walkDirectory(name, readBase, writePath, relative);
            folderStack_.pop_back();
        } else if (S_ISREG(st.st_mode)) {
            if (std::find(options_.skipIdentities.begin(), options_.skipIdentities.end(),
                          identity) != options_.skipIdentities.end()) {
                continue;  // the archive itself
            }
            std::string entryName = writePath + name;
            std::string tooLong = nameLengthProblem(entryName);
            if (!tooLong.empty()) {
                problems_.push_back({sourcePath, std::move(tooLong), {}, ErrorCode::limit});
                continue;
            }
            files_.push_back(
                {sourcePath, std::move(entryName), static_cast<std::uint64_t>(st.st_size)});
        }
        // Anything else (FIFO, socket, device) counts as a system entry and is never opened.
    }
}

}  // namespace kob
