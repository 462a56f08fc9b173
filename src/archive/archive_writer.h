// ArchiveWriter: creates one archive and fills it entry by entry.
//
// The archive is written to a new hidden file beside its path; closeArchive writes the entry
// table and the header's table fields and renames the file over the path. Until then an
// existing archive at the path is untouched, and discard (or destruction) leaves it so.
// One writer per build; writers share nothing, so builds may run side by side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_record.h"
#include "archive/error.h"
#include "archive/format.h"
#include "archive/format_version.h"
#include "archive/methods.h"
#include "archive/output_file.h"
#include "archive/skipped_path.h"
#include "codecs/work_buffers.h"

namespace kob {

// What appendStored made of an entry: its record, or why it was left out, the archive unharmed
// (the skipped path is the entry's name).
struct StoredAppend {
    std::optional<EntryRecord> record;
    std::optional<SkippedPath> skipped;
};

class ArchiveWriter {
  public:
    ArchiveWriter() = default;
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Starts an archive of `version`. Versions 1 and 2 apply `methodString` to every entry and,
    // with `recordMethods`, record it in the header (unless it is "0"); version 3 chooses a
    // method per entry and ignores it. Throws Error: the file cannot be created, or the method
    // string to record has more than 255 characters.
    void openArchive(const std::filesystem::path& archivePath, std::string_view methodString,
                     bool recordMethods, FormatVersion version);
    bool isOpen() const noexcept { return file_.isOpen(); }

    // The append functions below throw Error (misuse) when no archive is open: before
    // openArchive, or after closeArchive or discard.

    // The append functions give back the entry's record. The writer keeps only the entry's
    // bytes in the table it will write, so that its memory per entry is what the archive's
    // table takes: the caller may keep the record or take its name.

    // Encodes and appends one entry; the caller keeps `bytes`. Throws Error (limit) before
    // writing anything when the entry cannot be held, and Error for a failed write, after
    // which the archive is unusable and must be discarded.
    EntryRecord addEntry(std::string_view entryName, std::span<const std::uint8_t> bytes);

    // Appends an entry that encodeEntry made with this archive's version and method string.
    // Takes its name and method text; leaves its payload to the caller, to reuse the memory.
    // Throws Error (limit) when the archive would reach 2 GiB, or for a failed write; either
    // way the archive must be discarded.
    EntryRecord appendEntry(EncodedEntry& entry);

    // Stored archives only (versions 1 and 2 with the method string "0"): appends an entry
    // whose bytes `source` delivers in pieces, so that a large file streams through a small
    // buffer instead of being held whole. `source` fills the span it is given and returns how
    // many bytes it put there, 0 at the end; it may throw Error. When the entry cannot be
    // taken (its name or size exceeds the format, or `source` throws), it is undone and the
    // result says why: the archive goes on without it. Throws Error (misuse) for an archive
    // that is not stored; any other Error thrown is a failure of the archive itself.
    using ByteSource = std::function<std::size_t(std::span<std::uint8_t>)>;
    StoredAppend appendStored(std::string name, const ByteSource& source);

    // One entry of appendRun, as encodeEntryInto made it with this archive's version and
    // method string: its name, its method text, its payload's length (storedSize, its share
    // of the run's bytes) and its original size.
    struct RunEntry {
        std::string name;
        std::string methodText;
        std::uint32_t storedSize = 0;
        std::uint32_t originalSize = 0;
    };
    // Appends `entries`, whose payloads lie back to back in `payloads` in their order, with
    // one write: a batch of small files coded into one buffer is so neither copied again nor
    // written file by file. Takes the entries' names and method texts. Throws Error (limit)
    // before writing anything when a name or method text is too long or the archive would
    // reach 2 GiB, and Error for a failed write; either way the archive must be discarded.
    // Throws Error (misuse) when the sizes do not add up to the payloads' length.
    std::vector<EntryRecord> appendRun(std::span<RunEntry> entries,
                                       std::span<const std::uint8_t> payloads);

    // Where appendStreamed's producer writes the payload, piece by piece.
    class PayloadOut {
      public:
        // Throws Error for a failure of the archive, or when the archive would reach 2 GiB.
        void write(std::span<const std::uint8_t> bytes);
        std::uint64_t length() const noexcept { return length_; }

      private:
        friend class ArchiveWriter;
        PayloadOut(ArchiveWriter& writer, std::uint64_t entryTableSize, const std::string& name)
            : writer_(writer), entryTableSize_(entryTableSize), name_(name) {}
        ArchiveWriter& writer_;
        std::uint64_t entryTableSize_;
        const std::string& name_;
        std::uint64_t length_ = 0;
    };
    // Writes an entry's payload and returns its original size, or nothing to take it back.
    using PayloadProducer = std::function<std::optional<std::uint64_t>(PayloadOut&)>;

    // Appends an entry whose payload `produce` writes in pieces, with `methodText` (version 3;
    // empty for stored). When the name is too long, the payload reaches 2 GiB or the original
    // size given exceeds the format, the entry is undone and the result says why; when
    // `produce` returns nothing, it is undone and the result is empty. Whatever `produce` throws
    // undoes the entry and passes on; the archive may go on unless the Error was its own.
    StoredAppend appendStreamed(std::string name, std::string methodText,
                                const PayloadProducer& produce);

    // Writes the table and header fields, syncs, and replaces the archive path. Throws Error;
    // then nothing is replaced. The writer is closed afterwards either way.
    void closeArchive();
    // Abandons the archive being written; an existing archive stays as it was.
    void discard() noexcept;

    ArchiveVersion version() const noexcept { return version_; }
    // The archive's path as given to openArchive.
    const std::string& path() const noexcept { return file_.finalPath(); }
    const std::string& methodString() const noexcept { return methodString_; }
    // The file being written, so that a walk can leave it out.
    FileIdentity fileIdentity() const noexcept { return file_.identity(); }
    // Bytes the archive has so far: header, payloads and the table it would get now.
    std::uint64_t size() const noexcept { return tableOffset_ + table_.size(); }

  private:
    void reset() noexcept;
    // Throws Error (limit) when the name or the method text is longer than the format holds.
    static void checkEntryFields(const std::string& name, const std::string& methodText);
    // Gives `record` its offset and adds it to the table.
    void addToTable(EntryRecord& record);

    OutputFile file_;
    ArchiveVersion version_ = ArchiveVersion::v3;
    std::string methodString_;
    std::uint64_t headerFieldPos_ = 0;
    std::uint64_t tableOffset_ = 0;
    ByteBuffer table_;             // the entry table so far, as the archive will hold it
    std::size_t keyPosition_ = 0;  // where the name key goes on for the next entry (version 3)
    WorkBuffers workBuffers_;
    ByteBuffer streamBuffer_;
};

// Appends `record` to `table` as an entry of `version`; in version 3 its name is scrambled from
// `keyPosition` on, which moves past it.
void appendTableEntry(ByteBuffer& table, const EntryRecord& record, ArchiveVersion version,
                      std::size_t& keyPosition);

// Serialises `records` as an entry table of `version` (names scrambled in version 3, the key
// position starting at 0).
std::vector<std::uint8_t> serializeTable(const std::vector<EntryRecord>& records,
                                         ArchiveVersion version);

}  // namespace kob
