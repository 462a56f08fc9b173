// OpenFolders: the chain of folders from an extraction's destination down to the folder of the
// last file written, kept open from one entry to the next.
//
// Entries come sorted, so consecutive files mostly share their folders: only the folders where
// the new path leaves the old one are opened (and created as needed). Each is opened relative to
// its parent without following a link, exactly as if the path were walked afresh, so a link or
// a non-folder on the way is refused with the same message.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/handle.h"

namespace kob {

class OpenFolders {
  public:
    // `root` is the open destination, shown in messages as `rootShown` ("" for the current
    // folder); it stays the caller's and must stay open while this object is used.
    OpenFolders(platform::NativeHandle root, std::string rootShown);

    // Opens the folders `names` below the root, keeping those already open from the previous
    // call. Returns why one could not be opened or created (empty when all are open); the chain
    // then ends at the last folder that could be opened.
    std::string open(std::span<const std::string> names);

    // The last folder opened (the root when `names` was empty), valid until the next open or
    // forget; and its path as messages show it.
    platform::NativeHandle folder() const noexcept;
    const std::string& shown() const noexcept;
    // How messages show `name` in that folder.
    std::string shownBelow(const std::string& name) const;
    // True when the last open reused at least one folder held from before.
    bool reused() const noexcept { return reused_; }
    // Closes every held folder, so that the next open walks from the root again: for when a
    // held folder turns out to be gone from the destination.
    void forget() noexcept;

  private:
    struct Level {
        std::string name;
        std::string shown;
        platform::Handle handle;
    };

    platform::NativeHandle root_;
    std::string rootShown_;
    std::vector<Level> chain_;
    bool reused_ = false;
};

}  // namespace kob
