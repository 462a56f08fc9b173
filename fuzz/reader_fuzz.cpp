// Fuzz target: arbitrary bytes as an archive. Opening, listing, finding the method string and
// reading every entry may refuse the input with kob::Error, and must do nothing else: no
// crash, no access out of bounds, no allocation beyond the entry limit set here. Checking an
// entry without its bytes (a sink that wants none) must give what reading it gives.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/error.h"

namespace {

// Far below the format's 2 GiB, so that the fuzzer's memory limit stands for a real fault.
constexpr std::size_t kMaxEntrySize = std::size_t{16} << 20;

class DroppingSink final : public kob::ByteSink {
  public:
    void write(std::span<const std::uint8_t>) override {}
    bool wantsBytes() const noexcept override { return false; }
};

// What reading `entry` gives: empty, or the error's message.
template <class Read>
std::string outcome(Read&& read) {
    try {
        read();
    } catch (const kob::Error& e) {
        return e.what();
    }
    return {};
}

void readAll(const std::uint8_t* data, std::size_t size, const char* givenMethod) {
    kob::ReadOptions options;
    options.maxEntrySize = kMaxEntrySize;
    if (givenMethod != nullptr) options.method = givenMethod;
    try {
        kob::ArchiveReader reader = kob::ArchiveReader::fromBytes(
            std::vector<std::uint8_t>(data, data + size), "fuzz.kob", options);
        try {
            reader.determineMethod();
        } catch (const kob::Error&) {
        }
        for (const kob::EntryView entry : reader.entries()) {
            if (!reader.find(entry.name)) __builtin_trap();
            const std::string read = outcome([&] { reader.read(entry); });
            DroppingSink sink;
            if (outcome([&] { reader.readTo(entry, sink); }) != read) __builtin_trap();
        }
    } catch (const kob::Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readAll(data, size, nullptr);
    // Versions 1 and 2 without a recorded method string: also as if one had been given.
    readAll(data, size, "21");
    return 0;
}
