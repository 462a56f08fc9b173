// ArchiveReader: the structure checks at open, the table walk, method guessing and entry reads,
// whole or streamed.
#include "archive/archive_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format_rules.h"
#include "archive/little_endian.h"
#include "archive/methods.h"
#include "archive/name_key.h"
#include "archive/path_text.h"
#include "archive/payload_decode.h"
#include "archive/payload_steps.h"
#include "archive/payload_stream.h"
#include "codecs/byte_buffer.h"
#include "codecs/work_buffers.h"
#include "platform/input_file.h"
#include "platform/system_error.h"

namespace kob {

class ArchiveReader::Source {
  public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const noexcept = 0;
    // Reads exactly `length` bytes at `offset`, which the caller has checked lie in the file.
    // Throws Error.
    virtual void readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const = 0;
    // The same bytes without a copy, when the source holds them already: `bytes` stays valid
    // while `hold` is kept. False when it does not hold them; the caller then reads them with
    // readAt. Throws Error as readAt does.
    virtual bool view(std::uint64_t offset, std::size_t length,
                      std::span<const std::uint8_t>& bytes,
                      std::shared_ptr<const void>& hold) const = 0;
};

namespace {

using Bytes = std::vector<std::uint8_t>;

class FileSource final : public ArchiveReader::Source {
  public:
    FileSource(platform::InputFile file, std::uint64_t size, std::string path)
        : file_(std::move(file)), size_(size), path_(std::move(path)) {}
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const noexcept override { return size_; }

    void readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const override {
        if (length <= kReadAheadUpTo) {
            const std::lock_guard lock(mutex_);
            if (const std::uint8_t* held = inWindow(offset, length)) {
                if (length != 0) std::memcpy(out, held, length);
                return;
            }
        }
        readExactly(offset, out, length);
    }

    bool view(std::uint64_t offset, std::size_t length, std::span<const std::uint8_t>& bytes,
              std::shared_ptr<const void>& hold) const override {
        if (length > kReadAheadUpTo) return false;
        const std::lock_guard lock(mutex_);
        const std::uint8_t* held = inWindow(offset, length);
        if (held == nullptr) return false;
        bytes = {held, length};
        hold = window_;
        return true;
    }

  private:
    static constexpr std::size_t kReadAheadUpTo = std::size_t{64} << 10;
    // Small enough that the window stays in the processor's second-level cache from its read
    // to the last payload taken from it.
    static constexpr std::size_t kReadAheadSize = std::size_t{256} << 10;

    // Where the window holds the `length` bytes at `offset`, reading the next window first
    // when they follow the last ones asked for; null when they lie elsewhere. Small reads that
    // follow one another (the payloads of small entries, in table order) are served from one
    // large read ahead instead of one system call each. A read that jumps elsewhere reads only
    // what it asks for, so a single entry costs no more. Called under mutex_.
    const std::uint8_t* inWindow(std::uint64_t offset, std::size_t length) const {
        const auto held = [&] {
            return offset >= windowStart_ && offset - windowStart_ + length <= window_->size();
        };
        if (!held() && offset == nextOffset_ && offset < size_) {
            // A window still viewed elsewhere stays as it is; the next one takes new storage.
            if (window_.use_count() > 1) window_ = std::make_shared<ByteBuffer>();
            ByteBuffer& window = *window_;
            const auto ahead =
                static_cast<std::size_t>(std::min<std::uint64_t>(kReadAheadSize, size_ - offset));
            window.resize(std::max(ahead, length));
            std::size_t done = 0;
            if (const int err = file_.readAt(offset, window.data(), window.size(), done)) {
                window.clear();
                throw systemError("cannot read archive", path_, err);
            }
            window.resize(done);
            windowStart_ = offset;
            if (done < length) {
                window.clear();
                throw changedError(offset + done);
            }
        }
        nextOffset_ = offset + length;
        return held() ? window_->data() + (offset - windowStart_) : nullptr;
    }

    void readExactly(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
        std::size_t done = 0;
        if (const int err = file_.readAt(offset, out, length, done))
            throw systemError("cannot read archive", path_, err);
        if (done < length) throw changedError(offset + done);
    }

    Error changedError(std::uint64_t end) const {
        return Error(ErrorCode::io, path_,
                     quotePath(path_) + ": the file ends at " + std::to_string(end) +
                         " although it was " + std::to_string(size_) +
                         " bytes long when opened; it changed while being read");
    }

    // The read-ahead window: the bytes from windowStart_ on; and where the last read ended.
    mutable std::mutex mutex_;
    mutable std::shared_ptr<ByteBuffer> window_ = std::make_shared<ByteBuffer>();
    mutable std::uint64_t windowStart_ = 0;
    mutable std::uint64_t nextOffset_ = ~std::uint64_t{0};

    platform::InputFile file_;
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
    bool view(std::uint64_t offset, std::size_t length, std::span<const std::uint8_t>& bytes,
              std::shared_ptr<const void>&) const override {
        bytes = std::span<const std::uint8_t>(bytes_).subspan(offset, length);
        return true;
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
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * kFnvPrime;
    return hash;
}

class HashSink final : public ByteSink {
  public:
    void write(std::span<const std::uint8_t> bytes) override {
        for (const std::uint8_t b : bytes) hash_ = (hash_ ^ b) * kFnvPrime;
        size_ += bytes.size();
    }
    std::uint64_t value() const { return mix(hash_, size_); }

  private:
    std::uint64_t hash_ = kFnvOffset;
    std::uint64_t size_ = 0;
};

// Entries whose payload and every step's output fit in this are decoded whole; larger ones
// stream, and the payload is read in pieces of kPayloadPieceSize.
constexpr std::uint64_t kWholeEntryLimit = std::uint64_t{4} << 20;
constexpr std::size_t kPayloadPieceSize = std::size_t{256} << 10;

}  // namespace

// Entry positions ordered by name, then by position, built on the first look-up: 4 bytes an
// entry, and nothing for a reader that only lists.
struct ArchiveReader::NameIndex {
    std::once_flag once;
    std::atomic<bool> built{false};
    std::vector<std::uint32_t> order;
};

ArchiveReader::ArchiveReader(std::unique_ptr<Source> source, std::string displayName,
                             ReadOptions options)
    : source_(std::move(source)),
      displayName_(std::move(displayName)),
      options_(std::move(options)),
      nameIndex_(std::make_unique<NameIndex>()) {
    try {
        checkStructure();
    } catch (const std::bad_alloc&) {
        // The table is held whole, and a file may claim one of nearly 2 GiB.
        throw Error(ErrorCode::outOfMemory, displayName_,
                    quotePath(displayName_) + ": not enough memory to hold its entry table");
    }
}

ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

ArchiveReader ArchiveReader::open(const std::filesystem::path& path, ReadOptions options) {
    const std::string name = textOfPath(path);
    platform::InputFile file;
    if (const int err = file.open(name)) throw systemError("cannot open archive", name, err);
    platform::FileStatus st;
    if (const int err = file.describe(st)) throw systemError("cannot read archive", name, err);
    if (st.kind == platform::FileKind::folder) {
        throw systemError("cannot read archive", name,
                          platform::errorNumber(platform::Condition::isAFolder));
    }
    if (st.kind != platform::FileKind::regular) {
        throw Error(ErrorCode::io, name,
                    "cannot read archive " + quotePath(name) + ": not a regular file");
    }
    auto source = std::make_unique<FileSource>(std::move(file), st.size, name);
    return ArchiveReader(std::move(source), name, std::move(options));
}

ArchiveReader ArchiveReader::fromBytes(Bytes bytes, std::string displayName, ReadOptions options) {
    return ArchiveReader(std::make_unique<MemorySource>(std::move(bytes)), std::move(displayName),
                         std::move(options));
}

// The header first, then the table, each entry's place checked as it is met: so the first
// broken rule in file order is the one reported.
void ArchiveReader::checkStructure() {
    fileSize_ = source_->size();
    const std::size_t fieldsAt = checkHeader();
    const std::uint64_t payloadsEnd = walkTable();
    checkTableFollowsPayloads(fieldsAt, payloadsEnd);
}

Error ArchiveReader::broken(std::uint64_t offset, const std::string& what) const {
    return Error(ErrorCode::badArchive, displayName_,
                 quotePath(displayName_) + ": offset " + std::to_string(offset) + ": " + what);
}

Error ArchiveReader::tooShort(const std::string& forWhat) const {
    return Error(ErrorCode::badArchive, displayName_,
                 quotePath(displayName_) + ": the file is " + bytesWord(fileSize_) +
                     " long, too short for " + forWhat);
}

// Establishes the version, the header's size, and a table that runs from its recorded offset,
// after the header, to the end of a file below 2 GiB; and where the archive's method string
// comes from. Returns the offset of the header's table fields.
std::size_t ArchiveReader::checkHeader() {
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
        std::string expected;
        for (std::size_t i = 0; i < format::kVersionTexts.size(); ++i) {
            if (i > 0) expected += i + 1 == format::kVersionTexts.size() ? " or " : ", ";
            expected += "\"" + std::string(format::kVersionTexts[i]) + "\"";
        }
        throw broken(format::kVersionOffset,
                     "expected the version text " + expected + ", found " +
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
    if (!archiveSizeFits(fileSize_)) {
        throw Error(ErrorCode::badArchive, displayName_,
                    quotePath(displayName_) + ": the file is " + bytesWord(fileSize_) +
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

    if (version_ != ArchiveVersion::v3 && headerMethodLength > 0) {
        recordedMethod_.emplace(
            reinterpret_cast<const char*>(header.data()) + format::kHeaderMethodTextOffset,
            headerMethodLength);
    }
    // A method string given by the caller wins: a header may record a wrong one.
    if (version_ == ArchiveVersion::v3) {
        methodSource_ = MethodSource::perEntry;
    } else if (options_.method) {
        methodSource_ = MethodSource::given;
        archiveMethod_ = *options_.method;
    } else if (recordedMethod_) {
        methodSource_ = MethodSource::recorded;
        archiveMethod_ = *recordedMethod_;
    }
    return fieldsAt;
}

// Reads the table and walks it. Establishes that every entry's fields lie inside the table, so
// that entry() may read them unchecked, with version 3 names unscrambled and starts_ holding
// where each entry begins; and, through checkEntryPlace, that the payloads follow each other
// from the header on. Returns where the last payload ends (the header's end when none).
std::uint64_t ArchiveReader::walkTable() {
    // The table lies inside the file, which was checked to be below 2 GiB.
    table_.resize(static_cast<std::size_t>(tableSize_));
    source_->readAt(tableOffset_, table_.data(), table_.size());

    const std::size_t fixedFields =
        format::kOffsetSize + format::kStoredSizeSize +
        (version_ == ArchiveVersion::v1 ? 0 : format::kOriginalSizeSize);
    std::size_t pos = 0;
    std::size_t keyPosition = 0;
    std::uint64_t nextPayload = headerSize_;
    // Counted first, so that the offsets take exactly the room they need; a table that breaks
    // off is reported by the walk below.
    std::size_t count = 0;
    for (std::size_t at = 0; at < table_.size(); ++count) {
        if (version_ == ArchiveVersion::v3) at += format::kMethodLengthSize + table_[at];
        if (table_.size() - std::min(at, table_.size()) < format::kNameLengthSize) break;
        at += format::kNameLengthSize + getLe16(table_.data() + at) + fixedFields;
    }
    starts_.reserve(count);
    while (pos < table_.size()) {
        const std::size_t start = pos;
        const auto need = [&](std::size_t length, const char* what) {
            if (table_.size() - pos < length) {
                throw broken(tableOffset_ + pos, "entry " + std::to_string(starts_.size() + 1) +
                                                     " needs " + bytesWord(length) + " for its " +
                                                     what + ", but the table ends at " +
                                                     std::to_string(fileSize_));
            }
        };
        if (version_ == ArchiveVersion::v3) {
            need(format::kMethodLengthSize, "method length");
            const std::size_t methodLength = table_[pos];
            pos += format::kMethodLengthSize;
            need(methodLength, "method text");
            pos += methodLength;
        }
        need(format::kNameLengthSize, "name length");
        const std::size_t nameLength = getLe16(table_.data() + pos);
        pos += format::kNameLengthSize;
        need(nameLength, "name");
        if (version_ == ArchiveVersion::v3)
            scrambleName(table_.data() + pos, nameLength, keyPosition);
        pos += nameLength;
        need(fixedFields, "offset and sizes");
        pos += fixedFields;
        nextPayload =
            checkEntryPlace(entryAt(start), tableOffset_ + pos - fixedFields, nextPayload);
        starts_.push_back(static_cast<std::uint32_t>(start));
    }
    return nextPayload;
}

// One entry's place among the payloads: directly after the previous payload, ending before the
// table, and an original size the format allows. `fieldsOffset` is where the entry's offset
// field lies in the file. Returns where its payload ends, which is where the next must begin.
std::uint64_t ArchiveReader::checkEntryPlace(const EntryView& view, std::uint64_t fieldsOffset,
                                             std::uint64_t nextPayload) const {
    const auto named = [&] {
        return "entry " + std::to_string(starts_.size() + 1) + " (" + quoteName(view.name) + ")";
    };
    if (view.offset != nextPayload) {
        throw broken(fieldsOffset, named() + " has its payload at " + std::to_string(view.offset) +
                                       ", expected " + std::to_string(nextPayload) +
                                       (starts_.empty() ? ", directly after the header"
                                                        : ", directly after the previous payload"));
    }
    if (std::uint64_t{view.offset} + view.storedSize > tableOffset_) {
        throw broken(fieldsOffset + format::kOffsetSize,
                     named() + " has a payload of " + bytesWord(view.storedSize) + " at " +
                         std::to_string(view.offset) + ", which runs past the table at " +
                         std::to_string(tableOffset_));
    }
    if (!entrySizeFits(view.originalSize)) {
        throw broken(fieldsOffset + format::kOffsetSize + format::kStoredSizeSize,
                     named() + " has an original size of " + bytesWord(view.originalSize) +
                         "; an entry is below 2 GiB");
    }
    return std::uint64_t{view.offset} + view.storedSize;
}

// The last payload ends where the table begins, so no bytes lie unaccounted for between them.
void ArchiveReader::checkTableFollowsPayloads(std::size_t fieldsAt,
                                              std::uint64_t payloadsEnd) const {
    if (payloadsEnd != tableOffset_) {
        throw broken(fieldsAt,
                     "table offset " + std::to_string(tableOffset_) + ", expected " +
                         std::to_string(payloadsEnd) +
                         (starts_.empty() ? ", directly after the header (the table is empty)"
                                          : ", directly after the last payload"));
    }
}

EntryView ArchiveReader::entry(std::size_t index) const noexcept {
    return entryAt(starts_[index]);
}

EntryView ArchiveReader::entryAt(std::size_t start) const noexcept {
    // walkTable checked the entry's fields before it is first read here.
    const std::uint8_t* at = table_.data() + start;
    const auto text = [](const std::uint8_t* bytes, std::size_t length) {
        return std::string_view(reinterpret_cast<const char*>(bytes), length);
    };
    EntryView view;
    if (version_ == ArchiveVersion::v3) {
        const std::size_t methodLength = *at;
        view.methodText = text(at + format::kMethodLengthSize, methodLength);
        at += format::kMethodLengthSize + methodLength;
    }
    const std::size_t nameLength = getLe16(at);
    view.name = text(at + format::kNameLengthSize, nameLength);
    at += format::kNameLengthSize + nameLength;
    view.offset = getLe32(at);
    view.storedSize = getLe32(at + format::kOffsetSize);
    if (version_ != ArchiveVersion::v1)
        view.originalSize = getLe32(at + format::kOffsetSize + format::kStoredSizeSize);
    return view;
}

const ArchiveReader::NameIndex& ArchiveReader::nameIndex() const {
    std::call_once(nameIndex_->once, [this] {
        std::vector<std::uint32_t>& order = nameIndex_->order;
        order.resize(starts_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
        std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
            const std::string_view nameA = entry(a).name;
            const std::string_view nameB = entry(b).name;
            return nameA != nameB ? nameA < nameB : a < b;
        });
        nameIndex_->built = true;
    });
    return *nameIndex_;
}

std::optional<EntryView> ArchiveReader::find(std::string_view name) const {
    const std::vector<std::uint32_t>& order = nameIndex().order;
    const auto it = std::lower_bound(order.begin(), order.end(), name,
                                     [this](std::uint32_t index, std::string_view wanted) {
                                         return entry(index).name < wanted;
                                     });
    if (it == order.end() || entry(*it).name != name) return std::nullopt;
    return entry(*it);
}

std::size_t ArchiveReader::heldBytes() const noexcept {
    std::size_t total = table_.capacity() + starts_.capacity() * sizeof(std::uint32_t);
    if (nameIndex_->built) total += nameIndex_->order.capacity() * sizeof(std::uint32_t);
    return total;
}

std::string ArchiveReader::methodOf(const EntryView& entry) const {
    if (methodSource_ == MethodSource::unknown) throw unknownMethod();
    return entryMethod(version_, entry.methodText, archiveMethod_);
}

Error ArchiveReader::unknownMethod() const {
    return Error(
        ErrorCode::unknownMethod, displayName_,
        quotePath(displayName_) + " is a version " + std::to_string(static_cast<int>(version_)) +
            " archive whose header records no method string; " + std::string(kAskForMethod));
}

void ArchiveReader::determineMethod() {
    if (methodSource_ != MethodSource::unknown) return;
    if (version_ == ArchiveVersion::v1) throw unknownMethod();

    // Per candidate: how many entries decode, and a fingerprint of which and to what.
    std::array<std::size_t, kGuessCandidates.size()> decoded{};
    std::array<std::uint64_t, kGuessCandidates.size()> fingerprint{};
    fingerprint.fill(kFnvOffset);
    std::size_t tried = 0;
    for (std::size_t e = 0; e < entries().size(); ++e) {
        const EntryView entry = entries()[e];
        // An entry over the limit decodes under no candidate: it tells nothing about them.
        if (entry.originalSize > options_.maxEntrySize) continue;
        ++tried;
        for (std::size_t c = 0; c < kGuessCandidates.size(); ++c) {
            HashSink hash;
            if (!decodeTo(entry, std::string(kGuessCandidates[c]), hash).empty()) continue;
            ++decoded[c];
            fingerprint[c] = mix(mix(fingerprint[c], e), hash.value());
        }
    }

    const std::string archive = quotePath(displayName_) + ": ";
    if (tried == 0 && !entries().empty()) {
        throw Error(ErrorCode::unknownMethod, displayName_,
                    archive + "every entry's original size exceeds the limit of " +
                        bytesWord(options_.maxEntrySize) +
                        ", so none can be tried against the method strings " +
                        std::string(kGuessCandidatesText) + "; " + std::string(kAskForMethod));
    }
    const std::size_t most = *std::max_element(decoded.begin(), decoded.end());
    if (most == 0 && !entries().empty()) {
        throw Error(ErrorCode::unknownMethod, displayName_,
                    archive + "none of the method strings " + std::string(kGuessCandidatesText) +
                        " decodes any entry to its original size; " + std::string(kAskForMethod));
    }
    // Candidates that decode as many entries, the same ones to the same bytes (an archive of
    // empty entries, say), are equally right; different readings leave it open.
    const std::size_t first =
        static_cast<std::size_t>(std::find(decoded.begin(), decoded.end(), most) - decoded.begin());
    for (std::size_t c = first + 1; c < kGuessCandidates.size(); ++c) {
        if (decoded[c] == most) guessTied_ = true;
        if (decoded[c] == most && fingerprint[c] != fingerprint[first]) {
            throw Error(ErrorCode::unknownMethod, displayName_,
                        archive + "the method strings \"" + std::string(kGuessCandidates[first]) +
                            "\" and \"" + std::string(kGuessCandidates[c]) + "\" each decode " +
                            std::to_string(most) + (most == 1 ? " entry" : " entries") +
                            " to the original size, to different bytes; " +
                            std::string(kAskForMethod));
        }
    }
    archiveMethod_ = kGuessCandidates[first];
    methodSource_ = MethodSource::guessed;
}

Bytes ArchiveReader::readPayload(const EntryView& entry) const {
    // checkStructure placed every payload inside the data area.
    Bytes payload(entry.storedSize);
    source_->readAt(entry.offset, payload.data(), payload.size());
    return payload;
}

Error ArchiveReader::corruptEntry(const EntryView& entry, const std::string& method,
                                  const std::string& cause) const {
    return Error(ErrorCode::corruptEntry, std::string(entry.name),
                 quotePath(displayName_) + ": " + quoteName(entry.name) + " (" +
                     bytesWord(entry.storedSize) + " at " + std::to_string(entry.offset) +
                     ", method \"" + escapeName(method) + "\"): " + cause);
}

Bytes ArchiveReader::read(const EntryView& entry) const {
    const std::string method = methodOf(entry);
    // The payload and every step's output are held whole here, unlike in readTo.
    try {
        Bytes bytes = readPayload(entry);
        std::optional<std::uint32_t> originalSize;
        if (hasOriginalSizes()) originalSize = entry.originalSize;
        const std::string cause = decodePayload(bytes, method, originalSize, options_.maxEntrySize);
        if (!cause.empty()) throw corruptEntry(entry, method, cause);
        return bytes;
    } catch (const std::bad_alloc&) {
        throw Error(ErrorCode::outOfMemory, std::string(entry.name),
                    quotePath(displayName_) + ": " + quoteName(entry.name) +
                        ": not enough memory to read it whole");
    }
}

Bytes ArchiveReader::read(std::string_view name) const {
    const std::optional<EntryView> entry = find(name);
    if (!entry) {
        throw Error(ErrorCode::notFound, std::string(name),
                    quotePath(displayName_) + ": no entry named " + quoteName(name));
    }
    return read(*entry);
}

std::size_t ArchiveReader::readStoredAt(const EntryView& entry, std::uint64_t from,
                                        std::span<std::uint8_t> out) const {
    if (from >= entry.storedSize) return 0;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), entry.storedSize - from));
    if (length > 0) source_->readAt(entry.offset + from, out.data(), length);
    return length;
}

void ArchiveReader::readTo(const EntryView& entry, ByteSink& sink) const {
    const std::string method = methodOf(entry);
    const std::string cause = decodeTo(entry, method, sink);
    if (!cause.empty()) throw corruptEntry(entry, method, cause);
}

std::string ArchiveReader::decodeTo(const EntryView& entry, const std::string& method,
                                    ByteSink& sink) const {
    std::optional<std::uint32_t> originalSize;
    if (hasOriginalSizes()) originalSize = entry.originalSize;

    // Small entries decode whole, with the fast decoders, and reach the sink only when sound.
    const PayloadPlan plan = planPayload(method, originalSize, options_.maxEntrySize);
    if (peakStepSize(plan, entry.storedSize) <= kWholeEntryLimit) {
        // Buffers of the thread, reused from entry to entry: no allocation and no zero-fill
        // for each of many small entries. The sink may not read entries of this thread itself.
        thread_local WorkBuffers buffers;
        WorkBuffers& wb = buffers;
        const auto size = static_cast<std::size_t>(entry.storedSize);
        // A sink that drops the bytes gets none: the entry is only checked, where the source
        // holds it when it can.
        const bool wanted = sink.wantsBytes();
        std::span<const std::uint8_t> payload;
        std::shared_ptr<const void> hold;
        if (wanted || !source_->view(entry.offset, size, payload, hold)) {
            wb.input.resize(size);
            source_->readAt(entry.offset, wb.input.data(), wb.input.size());
            payload = wb.input;
        }
        std::string cause = wanted ? decodePayload(wb, plan) : checkPayload(payload, wb, plan);
        if (cause.empty() && wanted) sink.writeWhole(wb.input);
        // A large entry's storage is not kept for the small ones that follow.
        if (wb.input.capacity() > WorkBuffers::kKeptCapacity) ByteBuffer().swap(wb.input);
        return cause;
    }

    PayloadStream stream(method, originalSize, options_.maxEntrySize, entry.storedSize, sink);
    if (!stream.precheck().empty()) return stream.precheck();
    Bytes piece(std::min<std::size_t>(kPayloadPieceSize, entry.storedSize));
    for (std::uint64_t at = 0; at < entry.storedSize; at += piece.size()) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), entry.storedSize - at));
        source_->readAt(entry.offset + at, piece.data(), n);
        std::string cause = stream.feed(std::span(piece).first(n));
        if (!cause.empty()) return cause;
    }
    return stream.finish();
}

}  // namespace kob
