// Whether a method string given for a version 1 archive can be the one it was packed with. Version
// 1 records no original sizes, so a wrong method string may decode to bytes of any length; what
// shows it wrong is a payload that is no stream of its first step, or a stream that fails.
#pragma once

#include <string>

#include "archive/archive_reader.h"

namespace kob {

// Why the reader's method string cannot have made its payloads, naming the first entry that
// shows it; empty when every entry decodes under it. A rank-prefix stream must be exactly as
// long as its header says (docs/format.md, section 8). Decodes every entry once (none when the
// string codes nothing); memory stays bounded as in readTo. Throws Error only for a failed read
// of the archive.
std::string methodMisfit(const ArchiveReader& reader);

}  // namespace kob
