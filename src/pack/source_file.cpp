// Reading source files: whole into one buffer, or piece by piece.
#include "pack/source_file.h"

#include <algorithm>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format_rules.h"
#include "platform/file_info.h"

namespace kob {

namespace {

Error tooLarge(const std::string& path, const std::string& what) {
    return entryTooLarge(path, what, "files");
}

const char* kindOf(platform::FileKind kind) {
    using platform::FileKind;
    if (kind == FileKind::folder) return "a folder";
    if (kind == FileKind::fifo) return "a FIFO";
    if (kind == FileKind::socket) return "a socket";
    if (kind == FileKind::characterDevice || kind == FileKind::blockDevice) return "a device";
    return "no kind of file this program reads";
}

}  // namespace

// The walk lists regular files only, but the path may lead elsewhere by the time it is read.
// The open never waits on a FIFO; the status of the open file then decides, with no window for
// another swap.
SourceReader::SourceReader(std::string path, std::uint64_t maxSize) : path_(std::move(path)) {
    if (const int err = file_.open(path_)) throw systemError("cannot open", path_, err);
    check(maxSize, false);
}

SourceReader::SourceReader(const SourceFile& file, std::uint64_t maxSize) : path_(file.sourcePath) {
    const int err = file.folder
                        ? file_.openIn(file.folder->get(), path_.substr(file.nameStart), path_)
                        : file_.open(path_);
    if (err != 0) throw systemError("cannot open", path_, err);
    check(maxSize, true);
}

void SourceReader::check(std::uint64_t maxSize, bool listed) {
    platform::FileStatus st;
    if (const int err = file_.describe(st)) throw systemError("cannot read", path_, err);
    if (st.kind != platform::FileKind::regular) {
        // A listed file was regular when the walk saw it; a path given to read may never have been.
        const std::string cause = std::string(listed ? "is no longer a regular file but "
                                                     : "is not a regular file but ") +
                                  kindOf(st.kind) + "; it was not read";
        throw Error(ErrorCode::io, path_, quotePath(path_) + " " + cause, cause);
    }
    size_ = st.size;
    identity_ = st.identity;
    if (size_ > maxSize) throw tooLarge(path_, "is " + std::to_string(size_) + " bytes long");
}

SourceReader::~SourceReader() = default;

std::size_t SourceReader::read(std::span<std::uint8_t> piece) {
    std::size_t got = 0;
    if (const int err = file_.read(piece, got)) throw systemError("cannot read", path_, err);
    return got;
}

std::size_t SourceReader::readCachedFirst(std::span<std::uint8_t> piece, platform::ReadFrom& from) {
    std::size_t got = 0;
    if (const int err = file_.readCachedFirst(piece, got, from))
        throw systemError("cannot read", path_, err);
    return got;
}

std::uint64_t SourceReader::restart() {
    platform::FileStatus st;
    int err = file_.rewind();
    if (err == 0) err = file_.describe(st);
    if (err != 0) throw systemError("cannot read", path_, err);
    return st.size;
}

namespace {

// readWhole, after the first `keep` bytes of `bytes`, which stay.
void readWholeAfter(const ByteSource& source, const std::string& path, std::uint64_t expectedSize,
                    std::uint64_t maxSize, ByteBuffer& bytes, std::size_t keep) {
    bytes.resize(keep);
    std::uint64_t size = expectedSize;
    while (true) {
        if (size > maxSize) throw tooLarge(path, "is " + std::to_string(size) + " bytes long");
        // Room for one byte more than expected, so that a file that grew is noticed. Alone in
        // the buffer, the old buffer goes before the new one comes: growing it in place would
        // hold both at once. reserve before resize: resize alone may double the allocation.
        const std::size_t room = static_cast<std::size_t>(size) + 1;
        if (bytes.capacity() - keep < room) {
            if (keep == 0) {
                ByteBuffer().swap(bytes);
                bytes.reserve(room);
            } else {
                bytes.reserve(std::max(keep + room, 2 * bytes.capacity()));
            }
        }
        bytes.resize(keep + room);
        std::size_t done = 0;
        while (done < room) {
            // Only 0 is the end: a read may come back short anywhere.
            const std::size_t n = source.read(std::span(bytes).subspan(keep + done));
            if (n == 0) break;
            done += n;
        }
        if (done < room) {
            bytes.resize(keep + done);
            return;
        }
        // The file grew while it was read. Read it again, into room for its size now, and by
        // at least half as much again, so that a file that keeps growing is soon done with.
        const std::string grew =
            "grew past " + std::to_string(maxSize) + " bytes while it was read";
        if (size == maxSize) throw tooLarge(path, grew);
        const std::uint64_t now = source.restart();
        if (now > maxSize) throw tooLarge(path, grew);
        size = std::max(now, std::min(maxSize, size + std::max<std::uint64_t>(size / 2, 4096)));
    }
}

// The file the walk listed, open in `reader`, read by readWholeAfter; with `from`, its first
// read tells where the system found its bytes.
void readOpened(SourceReader& reader, const SourceFile& file, ByteBuffer& bytes, std::size_t keep,
                platform::ReadFrom* from) {
    bool first = from != nullptr;
    const auto read = [&](std::span<std::uint8_t> piece) {
        if (!first) return reader.read(piece);
        first = false;
        return reader.readCachedFirst(piece, *from);
    };
    readWholeAfter({read, [&] { return reader.restart(); }}, file.sourcePath, reader.size(),
                   format::kMaxEntrySize, bytes, keep);
}

void readListed(const SourceFile& file, ByteBuffer& bytes, std::size_t keep,
                platform::ReadFrom* from) {
    // A file listed too large is refused before it is opened.
    if (!entrySizeFits(file.size)) {
        throw tooLarge(file.sourcePath, "is " + std::to_string(file.size) + " bytes long");
    }
    // The size at the open is newer than the listed one: a file that has grown too large
    // since is refused there, before a byte of it is held.
    SourceReader reader(file);
    readOpened(reader, file, bytes, keep, from);
}

// Appends with `readInto`, leaving `bytes` as it was on a failure.
template <class ReadInto>
std::size_t appendWith(ByteBuffer& bytes, const ReadInto& readInto) {
    const std::size_t start = bytes.size();
    try {
        readInto(start);
    } catch (...) {
        bytes.resize(start);
        throw;
    }
    return bytes.size() - start;
}

}  // namespace

void readWhole(const ByteSource& source, const std::string& path, std::uint64_t expectedSize,
               std::uint64_t maxSize, ByteBuffer& bytes) {
    readWholeAfter(source, path, expectedSize, maxSize, bytes, 0);
}

void readSourceFile(const std::string& path, std::uint64_t sizeHint, ByteBuffer& bytes) {
    SourceFile file;
    file.sourcePath = path;
    file.size = sizeHint;
    readSourceFile(file, bytes);
}

void readSourceFile(const SourceFile& file, ByteBuffer& bytes) {
    readListed(file, bytes, 0, nullptr);
}

std::size_t appendSourceFile(const SourceFile& file, ByteBuffer& bytes, platform::ReadFrom* from) {
    return appendWith(bytes, [&](std::size_t start) { readListed(file, bytes, start, from); });
}

void readSourceFile(SourceReader& reader, const SourceFile& file, ByteBuffer& bytes) {
    readOpened(reader, file, bytes, 0, nullptr);
}

std::size_t appendSourceFile(SourceReader& reader, const SourceFile& file, ByteBuffer& bytes,
                             platform::ReadFrom* from) {
    return appendWith(bytes,
                      [&](std::size_t start) { readOpened(reader, file, bytes, start, from); });
}

}  // namespace kob
