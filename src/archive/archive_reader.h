// ArchiveReader: opens an archive of any version, checks its structure before trusting any of
// it, and reads entries by name, each without touching the others.
//
// Opening reads the header and the entry table only; payloads are read when an entry is. The
// reader keeps the table's bytes and one offset per entry, and indexes names on the first
// look-up, so that a table of millions of entries costs little more than its own size.
// A reader is safe to use from several threads at once once opened, except determineMethod.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_record.h"
#include "archive/error.h"
#include "archive/format.h"
#include "codecs/byte_sink.h"

namespace kob {

struct ReadOptions {
    // Versions 1 and 2: the method string the archive was packed with. It wins over one that
    // the header records (recordedMethod() tells when they differ).
    std::optional<std::string> method;
    // No entry, and no step of undoing its methods, may produce more bytes than this. The
    // format's own limit by default; lower it where the archive comes from an untrusted place.
    std::size_t maxEntrySize = static_cast<std::size_t>(format::kMaxEntrySize);
};

// Where the method string of a version 1 or 2 archive came from.
enum class MethodSource : std::uint8_t {
    perEntry,  // version 3: every entry records its own
    recorded,  // the archive's header
    given,     // ReadOptions::method
    guessed,   // the one candidate under which the most entries decode to their original size
    unknown,   // none of these yet
};

class ArchiveReader {
  public:
    // Opens the archive at `path` and checks its structure. Throws Error: the file cannot be
    // read (a system error), it breaks a rule of the format (badArchive, naming the offset
    // and what was expected there), or its table cannot be held (outOfMemory).
    static ArchiveReader open(const std::filesystem::path& path, ReadOptions options = {});
    // The same over bytes in memory; `displayName` stands for the archive in messages.
    static ArchiveReader fromBytes(std::vector<std::uint8_t> bytes, std::string displayName,
                                   ReadOptions options = {});

    ArchiveReader(ArchiveReader&&) noexcept;
    ArchiveReader& operator=(ArchiveReader&&) noexcept;
    ~ArchiveReader();

    const std::string& displayName() const noexcept { return displayName_; }
    ArchiveVersion version() const noexcept { return version_; }
    bool hasOriginalSizes() const noexcept { return version_ != ArchiveVersion::v1; }
    std::uint64_t fileSize() const noexcept { return fileSize_; }
    std::uint64_t headerSize() const noexcept { return headerSize_; }
    std::uint64_t tableOffset() const noexcept { return tableOffset_; }
    std::uint64_t tableSize() const noexcept { return tableSize_; }

    // The entries in table order, names unscrambled: a range of EntryView, made on access. The
    // range lasts while the reader stays where it is; the views, while the reader lives.
    class Entries {
      public:
        class Iterator {
          public:
            using iterator_category = std::input_iterator_tag;
            using value_type = EntryView;
            using difference_type = std::ptrdiff_t;
            using reference = EntryView;
            using pointer = void;
            Iterator() = default;
            Iterator(const ArchiveReader* reader, std::size_t index)
                : reader_(reader), index_(index) {}
            EntryView operator*() const { return reader_->entry(index_); }
            Iterator& operator++() {
                ++index_;
                return *this;
            }
            Iterator operator++(int) {
                Iterator before = *this;
                ++index_;
                return before;
            }
            bool operator==(const Iterator&) const = default;

          private:
            const ArchiveReader* reader_ = nullptr;
            std::size_t index_ = 0;
        };

        explicit Entries(const ArchiveReader* reader) : reader_(reader) {}
        std::size_t size() const noexcept { return reader_->starts_.size(); }
        bool empty() const noexcept { return size() == 0; }
        // Requires index < size().
        EntryView operator[](std::size_t index) const { return reader_->entry(index); }
        Iterator begin() const { return {reader_, 0}; }
        Iterator end() const { return {reader_, size()}; }

      private:
        const ArchiveReader* reader_;
    };
    Entries entries() const noexcept { return Entries(this); }

    // The first entry named `name`, if any.
    std::optional<EntryView> find(std::string_view name) const;

    // The heap memory the reader holds for the table: its bytes, the entries' offsets and the
    // name index once built.
    std::size_t heldBytes() const noexcept;

    // Versions 1 and 2: the method string of every entry and where it came from; the text is
    // meaningful unless the source is unknown.
    MethodSource methodSource() const noexcept { return methodSource_; }
    // A guessed method string that others decode alike (an archive of empty entries, say): the
    // reading holds either way, but what coded the archive is not known.
    bool guessTied() const noexcept { return guessTied_; }
    const std::string& archiveMethod() const noexcept { return archiveMethod_; }
    // Versions 1 and 2: the method string the header records, if any, used or not.
    const std::optional<std::string>& recordedMethod() const noexcept { return recordedMethod_; }
    // The method string that made `entry`'s payload: its own in version 3 ("0" when stored),
    // the archive's in versions 1 and 2. Throws Error (unknownMethod) when that is unknown.
    std::string methodOf(const EntryView& entry) const;

    // Versions 1 and 2 whose method string is still unknown: guesses it for version 2 by
    // decoding every entry under "0", "1", "2", "12" and "21" and taking the candidate under
    // which the most entries decode to their original size, so that damaged entries do not
    // hide it (they fail when read); entries over the entry limit are left out. Throws Error
    // (unknownMethod) for version 1, when every entry is over the limit, when no candidate
    // decodes any entry, or when candidates that decode equally many entries give
    // different bytes. Memory stays bounded as in readTo.
    void determineMethod();

    // The source bytes of `entry` (one of entries()). Throws Error: unknownMethod, a failed
    // read of the archive, corruptEntry when the payload does not decode to its original
    // size, naming the entry and the cause, or outOfMemory when it cannot be held whole.
    std::vector<std::uint8_t> read(const EntryView& entry) const;
    // The same by name; throws Error (notFound) when no entry has it.
    std::vector<std::uint8_t> read(std::string_view name) const;

    // The payload of `entry` as stored, not decoded: for copying an entry into another archive
    // of the same version and method. Throws Error for a failed read, or outOfMemory.
    std::vector<std::uint8_t> readStored(const EntryView& entry) const {
        return readPayload(entry);
    }

    // The first bytes of `entry`'s payload as stored, at most out.size() of them; returns how
    // many. Throws Error for a failed read.
    std::size_t readStoredStart(const EntryView& entry, std::span<std::uint8_t> out) const {
        return readStoredAt(entry, 0, out);
    }
    // The bytes of `entry`'s payload as stored from `from` on, at most out.size() of them;
    // returns how many (0 at its end): for copying a payload of any size in pieces. Throws
    // Error for a failed read.
    std::size_t readStoredAt(const EntryView& entry, std::uint64_t from,
                             std::span<std::uint8_t> out) const;

    // The source bytes of `entry`, handed to `sink` in pieces of at most kSinkPieceSize
    // bytes; memory stays bounded whatever the entry claims or decodes to. Throws the same
    // Errors as read. What can be known before decoding (an unknown method, an original size
    // over the limit, a payload that cannot reach its original size), and any fault of a
    // small entry, throws before the sink is first called; a fault found later throws after
    // the sink has received meaningless bytes. Exceptions from the sink pass through. A sink
    // that wants no bytes gets none of a small entry, which is only checked.
    void readTo(const EntryView& entry, ByteSink& sink) const;

    class Source;

  private:
    struct NameIndex;

    ArchiveReader(std::unique_ptr<Source> source, std::string displayName, ReadOptions options);
    // The structure checks at open, in file order (see the .cpp for what each establishes).
    void checkStructure();
    std::size_t checkHeader();
    std::uint64_t walkTable();
    std::uint64_t checkEntryPlace(const EntryView& view, std::uint64_t fieldsOffset,
                                  std::uint64_t nextPayload) const;
    void checkTableFollowsPayloads(std::size_t fieldsAt, std::uint64_t payloadsEnd) const;
    Error broken(std::uint64_t offset, const std::string& what) const;
    Error tooShort(const std::string& forWhat) const;
    std::vector<std::uint8_t> readPayload(const EntryView& entry) const;
    // Decodes `entry` under `method` into `sink`; returns why it does not decode (empty when
    // it does).
    std::string decodeTo(const EntryView& entry, const std::string& method, ByteSink& sink) const;
    Error corruptEntry(const EntryView& entry, const std::string& method,
                       const std::string& cause) const;
    // The entry at `index` < entries().size(), read from the table.
    EntryView entry(std::size_t index) const noexcept;
    // The entry whose fields begin at `start` in the table.
    EntryView entryAt(std::size_t start) const noexcept;
    const NameIndex& nameIndex() const;
    Error unknownMethod() const;

    std::unique_ptr<Source> source_;
    std::string displayName_;
    ReadOptions options_;
    ArchiveVersion version_ = ArchiveVersion::v3;
    std::uint64_t fileSize_ = 0;
    std::uint64_t headerSize_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t tableSize_ = 0;
    MethodSource methodSource_ = MethodSource::unknown;
    bool guessTied_ = false;
    std::string archiveMethod_;
    std::optional<std::string> recordedMethod_;
    // The table as read, version 3 names unscrambled in place, and where each entry starts in
    // it (the table is below 2 GiB).
    std::vector<std::uint8_t> table_;
    std::vector<std::uint32_t> starts_;
    std::unique_ptr<NameIndex> nameIndex_;
};

}  // namespace kob
