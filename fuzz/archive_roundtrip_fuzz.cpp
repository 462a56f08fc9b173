// Fuzz target: a small tree of entries made from the input, written by ArchiveWriter in every
// version and method, must read back through ArchiveReader entry for entry and byte for byte.
// Entries the writer refuses (a name or payload beyond the format's limits) are left out and
// must not appear; a version 2 method guess that succeeds must give the same bytes.
//
// Input: a version byte, a method byte (bit 7: record the method in the header; bit 6: append
// stored entries in pieces; bit 5: let the reader guess a version 2 method among those it
// tries), then entries, each a name byte count, the name bytes, an extension byte, a content
// byte (bit 7: repeat the content bytes to the size), two size bytes and the content bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/error.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void require(bool condition) {
    if (!condition) std::abort();
}

// Method strings a build can be given: stored, each codec, both chains, no step at all, and
// characters that are no step.
constexpr std::array<std::string_view, 8> kMethods = {"0", "1", "2", "12", "21", "", "x9", "122"};
// Extensions that steer version 3's choice: rank prefix for these three, else by size.
constexpr std::array<std::string_view, 5> kExtensions = {".xml", ".vert", ".frag", ".bin", ""};

struct Input {
    std::span<const std::uint8_t> data;
    std::uint8_t byte() {
        if (data.empty()) return 0;
        const std::uint8_t b = data.front();
        data = data.subspan(1);
        return b;
    }
    std::span<const std::uint8_t> bytes(std::size_t count) {
        const std::span<const std::uint8_t> taken = data.first(std::min(count, data.size()));
        data = data.subspan(taken.size());
        return taken;
    }
};

struct Entry {
    std::string name;
    Bytes bytes;
};

// Folder names from a few letters and '/', so that entries share folders; any byte below 32
// is taken as it is, so that names also hold what a file system would not.
std::string makeName(std::span<const std::uint8_t> raw, std::string_view extension) {
    static constexpr std::string_view kLetters = "ab/cd/e.";
    std::string name = "DATA/";
    for (std::uint8_t b : raw) {
        name += b < 32 ? static_cast<char>(b) : kLetters[b % kLetters.size()];
    }
    name += extension;
    return name;
}

std::vector<Entry> makeTree(Input& in) {
    std::vector<Entry> tree;
    while (!in.data.empty() && tree.size() < 16) {
        Entry e;
        const std::size_t nameLength = in.byte();
        const auto raw = in.bytes(nameLength);
        e.name = makeName(raw, kExtensions[in.byte() % kExtensions.size()]);
        const std::uint8_t kind = in.byte();
        const std::size_t size = (std::size_t{in.byte()} << 8 | in.byte()) & 0x1FFF;
        if ((kind & 0x80) != 0) {
            const auto pattern = in.bytes(1 + (kind & 0x7F));
            while (!pattern.empty() && e.bytes.size() < size) {
                e.bytes.insert(e.bytes.end(), pattern.begin(), pattern.end());
            }
            e.bytes.resize(std::min(e.bytes.size(), size));
        } else {
            const auto content = in.bytes(size);
            e.bytes.assign(content.begin(), content.end());
        }
        tree.push_back(std::move(e));
    }
    return tree;
}

// A folder of its own for this process, removed at exit.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::error_code ec;
        fs::path base = "/dev/shm";
        if (!fs::is_directory(base, ec)) base = fs::temp_directory_path();
        std::random_device random;
        dir = base / ("kob-fuzz-" + std::to_string(random()));
        fs::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    Input in{{data, size}};
    const auto version = static_cast<kob::ArchiveVersion>(1 + in.byte() % 3);
    const std::uint8_t flags = in.byte();
    const std::string method(kMethods[flags % kMethods.size()]);
    const bool record = (flags & 0x80) != 0;
    const bool pieces = (flags & 0x40) != 0 && version != kob::ArchiveVersion::v3 && method == "0";
    // The reader guesses among "0", "1", "2", "12" and "21" only; a guess from another method
    // string may fit every entry's size (a rank-prefix step fills a short result with zeros)
    // and give other bytes.
    const bool guess =
        (flags & 0x20) != 0 && version == kob::ArchiveVersion::v2 && (flags % kMethods.size()) < 5;
    const std::vector<Entry> tree = makeTree(in);

    // A new path each time: the writer syncs before replacing an existing file.
    const fs::path path = scratch.dir / "a.kob";
    std::vector<const Entry*> written;
    {
        // One writer for every input, as a build reuses it: its buffers are made once.
        static kob::ArchiveWriter writer;
        writer.openArchive(path, method, record, version);
        for (const Entry& e : tree) {
            try {
                if (pieces) {
                    std::size_t at = 0;
                    const kob::StoredAppend appended =
                        writer.appendStored(e.name, [&](std::span<std::uint8_t> to) {
                            const std::size_t n =
                                std::min<std::size_t>({to.size(), 1000, e.bytes.size() - at});
                            std::copy_n(e.bytes.begin() + static_cast<std::ptrdiff_t>(at), n,
                                        to.begin());
                            at += n;
                            return n;
                        });
                    if (appended.skipped) {
                        // Only names over the limit are left out at these sizes.
                        require(appended.skipped->code == kob::ErrorCode::limit &&
                                e.name.size() > 259);
                        continue;
                    }
                } else {
                    writer.addEntry(e.name, e.bytes);
                }
                written.push_back(&e);
            } catch (const kob::Error& error) {
                // Only names over the limit are refused at these sizes.
                require(error.code() == kob::ErrorCode::limit && e.name.size() > 259);
            }
        }
        writer.closeArchive();
    }

    kob::ReadOptions options;
    if (version != kob::ArchiveVersion::v3 && !guess) options.method = method;
    kob::ArchiveReader reader = kob::ArchiveReader::open(path, options);
    require(reader.version() == version);
    require(reader.entries().size() == written.size());
    bool readable = true;
    if (guess && reader.methodSource() == kob::MethodSource::unknown) {
        try {
            reader.determineMethod();
        } catch (const kob::Error& error) {
            // Several method strings may fit every entry, with different results.
            require(error.code() == kob::ErrorCode::unknownMethod);
            readable = false;
        }
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        const kob::EntryView entry = reader.entries()[i];
        require(entry.name == written[i]->name);
        if (readable) require(reader.read(entry) == written[i]->bytes);
    }
    std::error_code ec;
    fs::remove(path, ec);
    return 0;
}
