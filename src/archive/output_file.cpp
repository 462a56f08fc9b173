// OutputFile: full writes through a buffer into a TemporaryFile.
#include "archive/output_file.h"

#include <algorithm>

#include "archive/archive_target.h"
#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/path_text.h"
#include "platform/output_file_ops.h"

namespace kob {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// Spans from this length on go to the system as they are, after what the buffer holds: the
// system copies them anyway, and a copy into the buffer first would be time for nothing.
constexpr std::size_t kDirectFrom = std::size_t{64} << 10;

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::create(const std::filesystem::path& finalPath) {
    discard();
    finalPath_ = textOfPath(finalPath);
    const ArchiveTarget target(finalPath_);
    TemporaryFile::Target where;
    where.folder = target.folder();
    where.name = target.name();
    where.shownPath = finalPath_;
    where.kind = "archive";
    where.replacing = target.existing().has_value();
    where.like = target.existing() ? &*target.existing() : nullptr;
    file_.create(where);
    replacing_ = where.replacing;
    buffer_.reserve(kBufferSize);
    size_ = 0;
    flushed_ = 0;
    writeBack_ = 0;
}

void OutputFile::checkOpen() const {
    if (!file_.isOpen())
        throw Error(ErrorCode::misuse, finalPath_,
                    "archive " + quotePath(finalPath_) + " is not open");
}

void OutputFile::writeAll(const std::uint8_t* data, std::size_t length) {
    if (const int err = platform::writeAll(file_.descriptor(), data, length))
        throw systemError("cannot write archive", finalPath_, err);
    flushed_ += length;
    // Write-back every 16 MiB while packing: the sync before a replace then waits for little.
    constexpr std::uint64_t kWriteBackStep = std::uint64_t{16} << 20;
    if (replacing_ && flushed_ - writeBack_ >= kWriteBackStep) {
        platform::startWriteBack(file_.descriptor(), writeBack_, flushed_ - writeBack_);
        writeBack_ = flushed_;
    }
}

void OutputFile::flush() {
    if (!buffer_.empty()) {
        writeAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    checkOpen();
    if (bytes.size() >= kDirectFrom || buffer_.size() + bytes.size() > kBufferSize) {
        flush();
        if (bytes.size() >= kDirectFrom) {
            writeAll(bytes.data(), bytes.size());
            size_ += bytes.size();
            return;
        }
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    size_ += bytes.size();
}

void OutputFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    checkOpen();
    flush();
    if (const int err =
            platform::writeAllAt(file_.descriptor(), offset, bytes.data(), bytes.size()))
        throw systemError("cannot write archive", finalPath_, err);
}

void OutputFile::truncate(std::uint64_t size) {
    checkOpen();
    if (size >= size_) return;
    const std::uint64_t unflushed = buffer_.size();
    if (size_ - unflushed <= size) {
        // Still in the buffer: nothing on disk to undo.
        buffer_.resize(static_cast<std::size_t>(size - (size_ - unflushed)));
    } else {
        buffer_.clear();
        if (const int err = platform::truncateFile(file_.descriptor(), size))
            throw systemError("cannot write archive", finalPath_, err);
        flushed_ = size;
        writeBack_ = std::min(writeBack_, size);
    }
    size_ = size;
}

void OutputFile::commit() {
    try {
        checkOpen();
        flush();
        // When a file is replaced, a crash just after the rename could otherwise leave an
        // empty archive in place of the old one, so the data goes to disk first. With nothing
        // to replace there is nothing to lose, and the sync (which waits for the disk) is
        // left to the system.
        file_.commit(true, replacing_);
    } catch (...) {
        discard();
        throw;
    }
}

void OutputFile::discard() noexcept {
    file_.discard();
    buffer_.clear();
}

}  // namespace kob
