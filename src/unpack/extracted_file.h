// ExtractedFile: one file that extraction writes below its destination folder.
//
// Every folder on the way is opened relative to its parent without following a link, so that
// neither a hostile name nor a symbolic link already in the destination can lead a write outside
// it. The file is written to a temporary file in its folder and takes its name only when complete,
// so a failed or interrupted extraction leaves no partial file and the file it would replace as it
// was. A small file whose bytes are all decoded and sound before it is started is made under its
// name at once instead (never over anything) and written in one go: making an unnamed file costs
// the kernel a fifth more, and with many small files that is most of an extraction. An error or
// an interruption removes it as it would a temporary file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/temporary_file.h"
#include "platform/file_info.h"
#include "platform/handle.h"
#include "unpack/open_folders.h"
#include "unpack/written_files.h"

namespace kob {

class ExtractedFile {
  public:
    // Opens (creating them as needed) the folders to `components` through `folders`, and
    // starts the file; the last folder must stay open until the file is committed or
    // discarded. `force` is given with --force: the files this run has written, which are never
    // replaced; the file joins them once committed. What else is at its name may be replaced
    // only with `force`, and only when it is a regular file or a link (the link itself is
    // replaced); anything else is refused. Without `force` the name is looked at only when
    // `lookFirst` (a large file, which should not be decoded in vain), else when the finished
    // file takes it. With `whole` the caller holds all the file's bytes and writes them at once:
    // without `force` the file is made under its name now, and a name taken is told then.
    // Returns why the file cannot be written, or "" when it can.
    std::string open(OpenFolders& folders, const std::vector<std::string>& components,
                     WrittenFiles* force, bool lookFirst, bool whole = false);
    // Appends `bytes`. Returns why they could not be written, or "".
    std::string write(std::span<const std::uint8_t> bytes);
    // Gives the complete file its name; without `force` only when nothing has taken it since
    // open (what is there then is kept). Returns why it could not, or "".
    std::string commit();

  private:
    // One attempt of open, in the folder `folders` holds for `components`.
    std::string start(OpenFolders& folders, const std::vector<std::string>& components, bool whole);

    // Why what is at the name, looked at now, keeps the file from it ("" when --force may
    // replace it, or nothing is there); `status` gets what it is.
    std::string occupied(platform::FileStatus& status, bool& found) const;
    // Why the file cannot take its name, which something else has taken.
    std::string taken() const;

    TemporaryFile file_;
    platform::NativeHandle folder_ = platform::kNoHandle;  // held by the run's OpenFolders
    std::string name_;
    std::string shown_;
    WrittenFiles* force_ = nullptr;  // with --force, the files this run has written
    bool lookFirst_ = false;
    bool replacing_ = false;
};

}  // namespace kob
