// read_entry ARCHIVE NAME: writes the bytes of the entry NAME of a .kob archive to the standard
// output. An example of a program that uses the installed kob library through <kob/kob.h>.
#include <kob/kob.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_entry ARCHIVE NAME\n");
        return 2;
    }
    try {
        const kob::ArchiveReader reader = kob::ArchiveReader::open(argv[1]);
        const std::vector<std::uint8_t> bytes = reader.read(argv[2]);
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
            std::fflush(stdout) != 0) {
            std::fprintf(stderr, "read_entry: cannot write to the standard output\n");
            return 1;
        }
    } catch (const kob::Error& e) {
        // The message names the archive or the entry, and says why.
        std::fprintf(stderr, "read_entry: %s\n", e.what());
        return 1;
    }
    return 0;
}
