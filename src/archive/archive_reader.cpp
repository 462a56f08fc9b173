// ArchiveReader: the structure checks at open, the table walk, method guessing and entry reads.
#include "archive/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/little_endian.h"
#include "archive/name_key.h"
#include "archive/payload_decode.h"

namespace kob {

class ArchiveReader::Source {
  public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const noexcept = 0;
    // Reads exactly `length` bytes at `offset`, which the caller has checked lie in the file.
    // Throws Error.
    virtual void readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const = 0;
};

namespace {

using Bytes = std::vector<std::uint8_t>;

class FileSource final : public ArchiveReader::Source {
  public:
    FileSource(int fd, std::uint64_t size, std::string path)
        : fd_(fd), size_(size), path_(std::move(path)) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const noexcept override { return size_; }

    void readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n =
                ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw systemError("cannot read archive", path_, errno);
            }
            if (n == 0) {
                throw Error(ErrorCode::io, path_,
                            quoteName(path_) + ": the file ends at " +
                                std::to_string(offset + done) + " although it was " +
                                std::to_string(size_) +
                                " bytes long when opened; it changed while being read");
            }
            done += static_cast<std::size_t>(n);
        }
    }

  private:
    int fd_;
    std::uint64_t size_;
    std::string path_;
};

class MemorySource final : public ArchiveReader::Source {
  public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const noexcept override { return bytes_.size(); }
    void readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override {
        if (length != 0) std::memcpy(out, bytes_.data() + offset, length);
    }

  private:
    Bytes bytes_;
};

// Bytes as a double-quoted text for messages: printable ASCII as it is, the rest as \xNN.
std::string quoteBytes(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out + "\"";
}

std::string bytesWord(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

constexpr std::array<std::string_view, 5> kGuessCandidates = {"0", "1", "2", "12", "21"};
constexpr std::string_view kGuessCandidatesText = "\"0\", \"1\", \"2\", \"12\" and \"21\"";
constexpr std::string_view kAskForMethod = "give the method string that it was packed with";

// FNV-1a, to tell whether two candidate methods decode an archive to the same bytes without
// keeping every entry's bytes under each of them.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
std::uint64_t fnv1a(std::uint64_t hash, const Bytes& bytes) {
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * kFnvPrime;
    return (hash ^ bytes.size()) * kFnvPrime;
}

}  // namespace

ArchiveReader::ArchiveReader(std::unique_ptr<Source> source, std::string displayName,
                             ReadOptions options)
    : source_(std::move(source)),
      displayName_(std::move(displayName)),
      options_(std::move(options)) {
    checkStructure();
}

ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

ArchiveReader ArchiveReader::open(const std::filesystem::path& path, ReadOptions options) {
    const std::string name = path.string();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw systemError("cannot open archive", name, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw systemError("cannot read archive", name, err);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw systemError("cannot read archive", name, EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error(ErrorCode::io, name,
                    "cannot read archive " + quoteName(name) + ": not a regular file");
    }
    auto source = std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size), name);
    return ArchiveReader(std::move(source), name, std::move(options));
}

ArchiveReader ArchiveReader::fromBytes(Bytes bytes, std::string displayName, ReadOptions options) {
    return ArchiveReader(std::make_unique<MemorySource>(std::move(bytes)), std::move(displayName),
                         std::move(options));
}

void ArchiveReader::checkStructure() {
    fileSize_ = source_->size();
    const std::string archive = quoteName(displayName_) + ": ";
    const auto broken = [&](std::uint64_t offset, const std::string& what) {
        return Error(ErrorCode::badArchive, displayName_,
                     archive + "offset " + std::to_string(offset) + ": " + what);
    };
    const auto tooShort = [&](const std::string& forWhat) {
        return Error(
            ErrorCode::badArchive, displayName_,
            archive + "the file is " + bytesWord(fileSize_) + " long, too short for " + forWhat);
    };

    // The longest header: magic, version, method length, 255 method characters, table fields.
    std::array<std::uint8_t, format::kHeaderMethodTextOffset + format::kMaxHeaderMethodLength +
                                 format::kTableFieldsSize>
        header{};
    const auto headerBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, header.size()));
    source_->readAt(0, header.data(), headerBytes);

    if (headerBytes < format::kMagicSize) throw tooShort("an archive header");
    if (std::string_view(reinterpret_cast<const char*>(header.data()) + format::kMagicOffset,
                         format::kMagicSize) != format::kMagic) {
        throw broken(format::kMagicOffset,
                     "expected the magic \"KOB_\", found " +
                         quoteBytes(header.data() + format::kMagicOffset,
                                    std::min(headerBytes, format::kMagicSize)));
    }
    if (headerBytes < format::kVersionOffset + format::kVersionSize)
        throw tooShort("an archive header");
    const std::string_view versionText(
        reinterpret_cast<const char*>(header.data()) + format::kVersionOffset,
        format::kVersionSize);
    std::size_t versionIndex = 0;
    while (versionIndex < format::kVersionTexts.size() &&
           format::kVersionTexts[versionIndex] != versionText) {
        ++versionIndex;
    }
    if (versionIndex == format::kVersionTexts.size()) {
        throw broken(format::kVersionOffset,
                     "expected the version text \"v1.1\", \"v1.2\" or \"v1.3\", found " +
                         quoteBytes(header.data() + format::kVersionOffset, format::kVersionSize));
    }
    version_ = static_cast<ArchiveVersion>(versionIndex + 1);
    const std::string versionName =
        "a version " + std::to_string(versionIndex + 1) + " archive header";

    std::size_t headerMethodLength = 0;
    if (version_ != ArchiveVersion::v3) {
        if (headerBytes <= format::kHeaderMethodLengthOffset) {
            throw tooShort(versionName + " (" + bytesWord(format::headerSize(version_, 0)) + ")");
        }
        headerMethodLength = header[format::kHeaderMethodLengthOffset];
    }
    headerSize_ = format::headerSize(version_, headerMethodLength);
    if (fileSize_ < headerSize_) {
        if (headerMethodLength == 0)
            throw tooShort(versionName + " (" + bytesWord(headerSize_) + ")");
        throw broken(format::kHeaderMethodLengthOffset,
                     "a recorded method string of " + bytesWord(headerMethodLength) +
                         " makes the header " + bytesWord(headerSize_) + " long, but the file is " +
                         bytesWord(fileSize_) + " long");
    }
    if (fileSize_ > format::kMaxArchiveSize) {
        throw Error(ErrorCode::badArchive, displayName_,
                    archive + "the file is " + bytesWord(fileSize_) +
                        " long; an archive is below 2 GiB (2147483648 bytes)");
    }

    const std::size_t fieldsAt = format::tableFieldsOffset(version_, headerMethodLength);
    tableOffset_ = getLe32(header.data() + fieldsAt);
    tableSize_ = getLe32(header.data() + fieldsAt + format::kTableFieldSize);
    if (tableOffset_ + tableSize_ != fileSize_) {
        throw broken(fieldsAt, "table offset " + std::to_string(tableOffset_) + " + table size " +
                                   std::to_string(tableSize_) + " is " +
                                   std::to_string(tableOffset_ + tableSize_) +
                                   ", but the file is " + bytesWord(fileSize_) + " long");
    }
    if (tableOffset_ < headerSize_) {
        throw broken(fieldsAt, "table offset " + std::to_string(tableOffset_) +
                                   " lies inside the " + std::to_string(headerSize_) +
                                   "-byte header");
    }

    if (version_ == ArchiveVersion::v3) {
        methodSource_ = MethodSource::perEntry;
    } else if (headerMethodLength > 0) {
        methodSource_ = MethodSource::recorded;
        archiveMethod_.assign(
            reinterpret_cast<const char*>(header.data()) + format::kHeaderMethodTextOffset,
            headerMethodLength);
    } else if (options_.method) {
        methodSource_ = MethodSource::given;
        archiveMethod_ = *options_.method;
    }

    // The table lies inside the file, which was checked to be below 2 GiB.
    Bytes table(static_cast<std::size_t>(tableSize_));
    source_->readAt(tableOffset_, table.data(), table.size());

    const std::size_t fixedFields =
        format::kOffsetSize + format::kStoredSizeSize +
        (version_ == ArchiveVersion::v1 ? 0 : format::kOriginalSizeSize);
    std::size_t pos = 0;
    std::size_t keyPosition = 0;
    std::uint64_t nextPayload = headerSize_;
    entries_.reserve(table.size() / format::entrySize(version_, 0, 0));
    while (pos < table.size()) {
        const std::string entryNumber = "entry " + std::to_string(entries_.size() + 1);
        const auto need = [&](std::size_t length, const std::string& what) {
            if (table.size() - pos < length) {
                throw broken(tableOffset_ + pos,
                             entryNumber + " needs " + bytesWord(length) + " for its " + what +
                                 ", but the table ends at " + std::to_string(fileSize_));
            }
        };
        EntryRecord entry;
        if (version_ == ArchiveVersion::v3) {
            need(format::kMethodLengthSize, "method length");
            const std::size_t methodLength = table[pos];
            pos += format::kMethodLengthSize;
            need(methodLength, "method text");
            entry.methodText.assign(reinterpret_cast<const char*>(table.data()) + pos,
                                    methodLength);
            pos += methodLength;
        }
        need(format::kNameLengthSize, "name length");
        const std::size_t nameLength = getLe16(table.data() + pos);
        pos += format::kNameLengthSize;
        need(nameLength, "name");
        if (version_ == ArchiveVersion::v3)
            scrambleName(table.data() + pos, nameLength, keyPosition);
        entry.name.assign(reinterpret_cast<const char*>(table.data()) + pos, nameLength);
        pos += nameLength;
        need(fixedFields, "offset and sizes");
        const std::uint64_t fieldsOffset = tableOffset_ + pos;
        entry.offset = getLe32(table.data() + pos);
        entry.storedSize = getLe32(table.data() + pos + format::kOffsetSize);
        if (version_ != ArchiveVersion::v1) {
            entry.originalSize =
                getLe32(table.data() + pos + format::kOffsetSize + format::kStoredSizeSize);
        }
        pos += fixedFields;

        const std::string named = entryNumber + " (" + quoteName(entry.name) + ")";
        if (entry.offset != nextPayload) {
            throw broken(fieldsOffset,
                         named + " has its payload at " + std::to_string(entry.offset) +
                             ", expected " + std::to_string(nextPayload) +
                             (entries_.empty() ? ", directly after the header"
                                               : ", directly after the previous payload"));
        }
        if (std::uint64_t{entry.offset} + entry.storedSize > tableOffset_) {
            throw broken(fieldsOffset + format::kOffsetSize,
                         named + " has a payload of " + bytesWord(entry.storedSize) + " at " +
                             std::to_string(entry.offset) + ", which runs past the table at " +
                             std::to_string(tableOffset_));
        }
        if (version_ != ArchiveVersion::v1 && entry.originalSize > format::kMaxEntrySize) {
            throw broken(fieldsOffset + format::kOffsetSize + format::kStoredSizeSize,
                         named + " has an original size of " + bytesWord(entry.originalSize) +
                             "; an entry is below 2 GiB");
        }
        nextPayload = std::uint64_t{entry.offset} + entry.storedSize;
        index_.try_emplace(entry.name, entries_.size());
        entries_.push_back(std::move(entry));
    }
    if (nextPayload != tableOffset_) {
        throw broken(fieldsAt,
                     "table offset " + std::to_string(tableOffset_) + ", expected " +
                         std::to_string(nextPayload) +
                         (entries_.empty() ? ", directly after the header (the table is empty)"
                                           : ", directly after the last payload"));
    }
}

const EntryRecord* ArchiveReader::find(std::string_view name) const {
    const auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

std::string ArchiveReader::methodOf(const EntryRecord& entry) const {
    if (version_ == ArchiveVersion::v3) return entry.methodText.empty() ? "0" : entry.methodText;
    if (methodSource_ == MethodSource::unknown) throw unknownMethod();
    return archiveMethod_;
}

Error ArchiveReader::unknownMethod() const {
    return Error(
        ErrorCode::unknownMethod, displayName_,
        quoteName(displayName_) + " is a version " + std::to_string(static_cast<int>(version_)) +
            " archive whose header records no method string; " + std::string(kAskForMethod));
}

void ArchiveReader::determineMethod() {
    if (methodSource_ != MethodSource::unknown) return;
    if (version_ == ArchiveVersion::v1) throw unknownMethod();

    // Each payload is read once and decoded under every candidate still standing.
    std::array<bool, kGuessCandidates.size()> fits{};
    fits.fill(true);
    std::array<std::uint64_t, kGuessCandidates.size()> fingerprint{};
    fingerprint.fill(kFnvOffset);
    for (const EntryRecord& entry : entries_) {
        const Bytes payload = readPayload(entry);
        bool any = false;
        for (std::size_t c = 0; c < kGuessCandidates.size(); ++c) {
            if (!fits[c]) continue;
            Bytes bytes = payload;
            fits[c] =
                decodePayload(bytes, kGuessCandidates[c], entry.originalSize, options_.maxEntrySize)
                    .empty();
            if (fits[c]) fingerprint[c] = fnv1a(fingerprint[c], bytes);
            any = any || fits[c];
        }
        if (!any) break;
    }

    std::vector<std::size_t> fitting;
    for (std::size_t c = 0; c < kGuessCandidates.size(); ++c) {
        if (fits[c]) fitting.push_back(c);
    }
    const std::string archive = quoteName(displayName_) + ": ";
    if (fitting.empty()) {
        throw Error(ErrorCode::unknownMethod, displayName_,
                    archive + "none of the method strings " + std::string(kGuessCandidatesText) +
                        " decodes every entry to its original size; " + std::string(kAskForMethod));
    }
    // Candidates that give the same bytes (an archive of empty entries, say) are equally right.
    for (const std::size_t c : fitting) {
        if (fingerprint[c] != fingerprint[fitting.front()]) {
            throw Error(
                ErrorCode::unknownMethod, displayName_,
                archive + "the method strings \"" + std::string(kGuessCandidates[fitting.front()]) +
                    "\" and \"" + std::string(kGuessCandidates[c]) +
                    "\" both decode every entry to its original size, to different bytes; " +
                    std::string(kAskForMethod));
        }
    }
    archiveMethod_ = kGuessCandidates[fitting.front()];
    methodSource_ = MethodSource::guessed;
}

Bytes ArchiveReader::readPayload(const EntryRecord& entry) const {
    // checkStructure placed every payload inside the data area.
    Bytes payload(entry.storedSize);
    source_->readAt(entry.offset, payload.data(), payload.size());
    return payload;
}

Bytes ArchiveReader::read(const EntryRecord& entry) const {
    const std::string method = methodOf(entry);
    Bytes bytes = readPayload(entry);
    std::optional<std::uint32_t> originalSize;
    if (hasOriginalSizes()) originalSize = entry.originalSize;
    std::string cause = decodePayload(bytes, method, originalSize, options_.maxEntrySize);
    if (cause.empty() && bytes.size() > options_.maxEntrySize) {
        cause = "it is " + bytesWord(bytes.size()) + " long, more than the limit of " +
                bytesWord(options_.maxEntrySize);
    }
    if (!cause.empty()) {
        throw Error(ErrorCode::corruptEntry, entry.name,
                    quoteName(displayName_) + ": " + quoteName(entry.name) + " (" +
                        bytesWord(entry.storedSize) + " at " + std::to_string(entry.offset) +
                        ", method \"" + escapeName(method) + "\"): " + cause);
    }
    return bytes;
}

Bytes ArchiveReader::read(std::string_view name) const {
    const EntryRecord* entry = find(name);
    if (entry == nullptr) {
        throw Error(ErrorCode::notFound, std::string(name),
                    quoteName(displayName_) + ": no entry named " + quoteName(name));
    }
    return read(*entry);
}

}  // namespace kob
