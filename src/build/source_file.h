// Reading one source file whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kob {

// Reads the file at `path` into `bytes` (replacing its contents); `sizeHint` is its size as
// listed. The bytes are exactly those read, also when the file changed size since it was
// listed. Throws Error: it cannot be opened or read, or it holds 2 GiB or more.
void readSourceFile(const std::string& path, std::uint64_t sizeHint,
                    std::vector<std::uint8_t>& bytes);

}  // namespace kob
