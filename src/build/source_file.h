// Reading one source file whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/output_file.h"

namespace kob {

// Reads the regular file at `path` into `bytes` (replacing its contents) and returns its
// identity. The bytes are exactly those read, also when the file changed size since it was
// listed. Throws Error: it cannot be opened or read, it is not a regular file, or it holds
// 2 GiB or more.
FileIdentity readSourceFile(const std::string& path, std::vector<std::uint8_t>& bytes);

}  // namespace kob
