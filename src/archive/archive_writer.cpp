// ArchiveWriter: header at open, payloads as entries arrive, the table once at the close.
#include "archive/archive_writer.h"

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/format_rules.h"
#include "archive/little_endian.h"
#include "archive/name_key.h"
#include "archive/path_text.h"

namespace kob {

// A name of 5 bytes takes 2 + 5 + 4 + 4 = 15 bytes in version 1, and 19 in version 2, which adds
// the original size. Version 3 also puts a length byte and the method text in front. The casts to
// one and two bytes check nothing, so the lengths must fit before the call.
void appendTableEntry(ByteBuffer& table, const EntryRecord& r, ArchiveVersion version,
                      std::size_t& keyPosition) {
    if (version == ArchiveVersion::v3) {
        table.push_back(static_cast<std::uint8_t>(r.methodText.size()));
        table.insert(table.end(), r.methodText.begin(), r.methodText.end());
    }
    putLe16(table, static_cast<std::uint16_t>(r.name.size()));
    // Kept as an index, not a pointer, because the insert may move the table's memory.
    const std::size_t nameAt = table.size();
    table.insert(table.end(), r.name.begin(), r.name.end());
    if (version == ArchiveVersion::v3) {
        // Only the copy in the table is scrambled; r.name stays readable. Each name goes on in the
        // key where the one before stopped, so entries have to be appended in their final order.
        scrambleName(table.data() + nameAt, r.name.size(), keyPosition);
    }
    putLe32(table, r.offset);
    putLe32(table, r.storedSize);
    if (version != ArchiveVersion::v1) putLe32(table, r.originalSize);
}

// A first pass adds up the sizes so that the table is allocated once. The second uses the same
// routine as the writer, so the same records in the same order give the same bytes.
std::vector<std::uint8_t> serializeTable(const std::vector<EntryRecord>& records,
                                         ArchiveVersion version) {
    std::size_t total = 0;
    for (const EntryRecord& r : records) {
        total += format::entrySize(version, r.name.size(), r.methodText.size());
    }
    ByteBuffer table;
    table.reserve(total);
    std::size_t keyPosition = 0;
    for (const EntryRecord& r : records) appendTableEntry(table, r, version, keyPosition);
    return std::vector<std::uint8_t>(table.begin(), table.end());
}

// Leaves file_ alone and keeps version_, workBuffers_ and streamBuffer_. Swapping with an empty
// buffer gives back the table's memory, which clear() would hold on to.
void ArchiveWriter::reset() noexcept {
    methodString_.clear();
    headerFieldPos_ = tableOffset_ = 0;
    keyPosition_ = 0;
    ByteBuffer().swap(table_);
}

void ArchiveWriter::openArchive(const std::filesystem::path& archivePath,
                                std::string_view methodString, bool recordMethods,
                                FormatVersion formatVersion) {
    // Drops an archive still being written, and also empties table_ and sets keyPosition_ to 0,
    // which the new archive's table relies on.
    discard();
    const std::string path = textOfPath(archivePath);
    const ArchiveVersion version = formatVersion.value();
    const bool record =
        recordMethods && version != ArchiveVersion::v3 && !isStoredMethod(methodString);
    // Checked before the file is created, so a refusal leaves no new file. The limit comes from
    // the length being stored in one byte.
    if (record && methodString.size() > format::kMaxHeaderMethodLength) {
        throw Error(ErrorCode::invalidArgument, path,
                    "a method string to record in the header has at most 255 characters, not " +
                        std::to_string(methodString.size()));
    }

    file_.create(archivePath);
    version_ = version;
    methodString_ = methodString;

    std::vector<std::uint8_t> header(format::kMagic.begin(), format::kMagic.end());
    const std::string_view versionText = formatVersion.text();
    header.insert(header.end(), versionText.begin(), versionText.end());
    const std::size_t headerMethodLength = record ? methodString.size() : 0;
    if (version != ArchiveVersion::v3) {
        header.push_back(static_cast<std::uint8_t>(headerMethodLength));
        // When nothing is recorded the length is 0: the header keeps a zero length byte and this
        // inserts no characters.
        header.insert(header.end(), methodString.begin(),
                      methodString.begin() + static_cast<std::ptrdiff_t>(headerMethodLength));
    }
    headerFieldPos_ = format::tableFieldsOffset(version, headerMethodLength);
    tableOffset_ = format::headerSize(version, headerMethodLength);
    // Placeholders for the table's offset and size, which closeArchive() overwrites at
    // headerFieldPos_. From here on tableOffset_ is the end of the payloads: where the next
    // payload goes and where the table will start.
    putLe32(header, static_cast<std::uint32_t>(tableOffset_));
    putLe32(header, 0);
    try {
        file_.write(header);
    } catch (...) {
        discard();
        throw;
    }
}

// The bytes are copied because encodeEntry takes a buffer of its own. workBuffers_ is passed each
// time so that its memory can serve the next entry.
EntryRecord ArchiveWriter::addEntry(std::string_view entryName,
                                    std::span<const std::uint8_t> bytes) {
    if (!isOpen()) throw Error(ErrorCode::misuse, std::string(entryName), "no archive is open");
    EncodedEntry entry = encodeEntry(std::string(entryName), ByteBuffer(bytes.begin(), bytes.end()),
                                     version_, methodString_, workBuffers_);
    return appendEntry(entry);
}

EntryRecord ArchiveWriter::appendEntry(EncodedEntry& entry) {
    const std::string& path = file_.finalPath();
    if (!isOpen()) throw Error(ErrorCode::misuse, entry.name, "no archive is open");
    checkEntryFields(entry.name, entry.methodText);
    const std::uint64_t entryTableSize =
        format::entrySize(version_, entry.name.size(), entry.methodText.size());
    // Counts the archive as it would be if closed right after this entry. With tableOffset_ 1000,
    // a payload of 200, a table of 40 and a table entry of 19, that is 1259 bytes.
    if (!archiveSizeFits(tableOffset_ + entry.payload.size() + table_.size() + entryTableSize))
        throw archiveTooLarge(path, "would reach 2 GiB with " + quoteName(entry.name));
    // Written before the table is touched, so a failed write adds no entry for bytes that may not
    // be there.
    file_.write(entry.payload);
    EntryRecord record;
    record.name = std::move(entry.name);
    record.methodText = std::move(entry.methodText);
    record.storedSize = static_cast<std::uint32_t>(entry.payload.size());
    record.originalSize = entry.originalSize;
    addToTable(record);
    return record;
}

// Guards the narrow length fields that appendTableEntry() fills with plain casts.
void ArchiveWriter::checkEntryFields(const std::string& name, const std::string& methodText) {
    checkNameLength(name);
    if (methodText.size() > format::kMaxMethodLength) {
        throw Error(ErrorCode::limit, name,
                    "entry " + quoteName(name) + " has a method text of more than " +
                        std::to_string(format::kMaxMethodLength) + " characters");
    }
}

// Call it once the payload is written and storedSize is set. The offset is taken before
// tableOffset_ moves on: at 1000 with 300 bytes stored, the record gets 1000 and the next entry
// 1300. Callers check the archive's size first, which keeps the cast from losing bits.
void ArchiveWriter::addToTable(EntryRecord& record) {
    record.offset = static_cast<std::uint32_t>(tableOffset_);
    appendTableEntry(table_, record, version_, keyPosition_);
    tableOffset_ += record.storedSize;
}

// The pieces go to the file as they come, so stored and original size are the same number.
// tableOffset_ and table_ change only at the end, in addToTable(); until then, cutting the file
// back to `start` undoes the entry completely.
StoredAppend ArchiveWriter::appendStored(std::string name, const ByteSource& source) {
    if (!isOpen()) throw Error(ErrorCode::misuse, name, "no archive is open");
    if (version_ == ArchiveVersion::v3 || !isStoredMethod(methodString_)) {
        throw Error(ErrorCode::misuse, name,
                    quoteName(name) + " can be streamed only into a stored version 1 or 2 archive");
    }
    std::string tooLong = nameLengthProblem(name);
    if (!tooLong.empty()) {
        return {std::nullopt,
                SkippedPath{std::move(name), std::move(tooLong), {}, ErrorCode::limit}};
    }
    // A piece big enough to keep system calls rare, small enough to stay in the CPU's cache
    // between the read and the write.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    streamBuffer_.resize(kPiece);
    const std::uint64_t start = tableOffset_;
    const std::uint64_t entryTableSize = format::entrySize(version_, name.size(), 0);
    std::uint64_t length = 0;
    while (true) {
        std::size_t n = 0;
        // Only the call to `source` is inside the try. An Error from it costs this one entry,
        // while an Error from file_ passes on as a failure of the archive.
        try {
            n = source(streamBuffer_);
        } catch (const Error& e) {
            file_.truncate(start);
            return {std::nullopt, SkippedPath::from(std::move(name), e)};
        }
        // A source that returns 0 at once gives a valid entry of size 0.
        if (n == 0) break;
        length += n;
        // Tested before the archive's size, so that when one piece breaks both limits the entry is
        // skipped and the archive goes on.
        if (!entrySizeFits(length)) {
            file_.truncate(start);
            // `name` is copied, not moved, because the other argument reads it too and the order
            // of evaluation is not fixed.
            return {std::nullopt,
                    SkippedPath::from(name, entryTooLarge(name, "holds 2 GiB or more"))};
        }
        if (!archiveSizeFits(start + length + table_.size() + entryTableSize))
            throw archiveTooLarge(path(), "would reach 2 GiB with " + quoteName(name));
        file_.write(std::span<const std::uint8_t>(streamBuffer_.data(), n));
    }
    EntryRecord record;
    record.name = std::move(name);
    record.storedSize = record.originalSize = static_cast<std::uint32_t>(length);
    addToTable(record);
    return {std::move(record), std::nullopt};
}

// An empty run returns before the check for an open archive, so it is harmless at any time.
std::vector<EntryRecord> ArchiveWriter::appendRun(std::span<RunEntry> entries,
                                                  std::span<const std::uint8_t> payloads) {
    if (entries.empty() && payloads.empty()) return {};
    const std::string first = entries.empty() ? std::string() : entries.front().name;
    if (!isOpen()) throw Error(ErrorCode::misuse, first, "no archive is open");
    // Every check before the write, so that a refusal leaves the archive as it was.
    std::uint64_t payloadBytes = 0;
    std::uint64_t tableBytes = table_.size();
    for (const RunEntry& entry : entries) {
        checkEntryFields(entry.name, entry.methodText);
        payloadBytes += entry.storedSize;
        tableBytes += format::entrySize(version_, entry.name.size(), entry.methodText.size());
        // Tested entry by entry with running totals, so that the error names the entry that
        // crosses the limit.
        if (!archiveSizeFits(tableOffset_ + payloadBytes + tableBytes))
            throw archiveTooLarge(path(), "would reach 2 GiB with " + quoteName(entry.name));
    }
    // Offsets are worked out from the stored sizes alone, so a wrong sum would make entries point
    // at each other's bytes.
    if (payloadBytes != payloads.size()) {
        throw Error(ErrorCode::misuse, first,
                    "a run's entries hold " + std::to_string(payloadBytes) +
                        " bytes, its payloads " + std::to_string(payloads.size()));
    }
    file_.write(payloads);
    std::vector<EntryRecord> records(entries.size());
    // Has to follow the order of the payloads, since addToTable() hands out offsets one after
    // another. From 1000, sizes 300 and 500 get offsets 1000 and 1300 and leave tableOffset_ at
    // 1800.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EntryRecord& record = records[i];
        record.name = std::move(entries[i].name);
        record.methodText = std::move(entries[i].methodText);
        record.storedSize = entries[i].storedSize;
        record.originalSize = entries[i].originalSize;
        addToTable(record);
    }
    return records;
}

namespace {
// Thrown by PayloadOut when the payload reaches 2 GiB: the entry, not the archive, is refused.
struct PayloadOverflow {};
}  // namespace

// Counts the bytes before checking, so nothing past a limit is written. tableOffset_ stands still
// while the producer runs, so adding length_ gives the payload's end. PayloadOverflow is not an
// Error, which lets appendStreamed() tell a too large entry from a failed archive; a producer must
// let it pass.
void ArchiveWriter::PayloadOut::write(std::span<const std::uint8_t> bytes) {
    length_ += bytes.size();
    if (!entrySizeFits(length_)) throw PayloadOverflow{};
    if (!archiveSizeFits(writer_.tableOffset_ + length_ + writer_.table_.size() + entryTableSize_))
        throw archiveTooLarge(writer_.path(), "would reach 2 GiB with " + quoteName(name_));
    writer_.file_.write(bytes);
}

StoredAppend ArchiveWriter::appendStreamed(std::string name, std::string methodText,
                                           const PayloadProducer& produce) {
    if (!isOpen()) throw Error(ErrorCode::misuse, name, "no archive is open");
    std::string tooLong = nameLengthProblem(name);
    if (!tooLong.empty()) {
        return {std::nullopt,
                SkippedPath{std::move(name), std::move(tooLong), {}, ErrorCode::limit}};
    }
    const std::uint64_t start = tableOffset_;
    const std::uint64_t entryTableSize =
        format::entrySize(version_, name.size(), methodText.size());
    // `out` keeps a reference to `name` for its messages, so `name` must not be moved until the
    // producer is done.
    PayloadOut out(*this, entryTableSize, name);
    std::optional<std::uint64_t> original;
    try {
        original = produce(out);
    } catch (const PayloadOverflow&) {
        file_.truncate(start);
        return {std::nullopt,
                SkippedPath::from(name, entryTooLarge(name, "grows to 2 GiB or more when coded"))};
    } catch (...) {
        try {
            file_.truncate(start);
        } catch (...) {  // the first failure is the one to report
        }
        throw;
    }
    // Both members of the result are empty here, which tells the caller that the producer took the
    // entry back, not that it was refused.
    if (!original) {
        file_.truncate(start);
        return {};
    }
    // The payload's size says nothing about this one: 3 GiB of zeros may code to a few megabytes,
    // yet their length would not fit the table's field.
    if (!entrySizeFits(*original)) {
        file_.truncate(start);
        return {std::nullopt, SkippedPath::from(name, entryTooLarge(name, "holds 2 GiB or more"))};
    }
    EntryRecord record;
    record.name = std::move(name);
    record.methodText = std::move(methodText);
    record.storedSize = static_cast<std::uint32_t>(out.length());
    record.originalSize = static_cast<std::uint32_t>(*original);
    addToTable(record);
    return {std::move(record), std::nullopt};
}

// The table goes right behind the last payload, which holds because every undone entry was cut off
// the file. Then the header's placeholders get the real values, such as 1800 and 38, and commit()
// comes last, so the archive path never gets a file without its table. With no archive open it
// only resets.
void ArchiveWriter::closeArchive() {
    if (!isOpen()) {
        reset();
        return;
    }
    try {
        file_.write(table_);
        std::vector<std::uint8_t> fields;
        putLe32(fields, static_cast<std::uint32_t>(tableOffset_));
        putLe32(fields, static_cast<std::uint32_t>(table_.size()));
        file_.writeAt(headerFieldPos_, fields);
        file_.commit();
    } catch (...) {
        discard();
        throw;
    }
    reset();
}

// Also runs on a writer that has nothing open, as openArchive() calls it first each time.
void ArchiveWriter::discard() noexcept {
    file_.discard();
    reset();
}

}  // namespace kob
