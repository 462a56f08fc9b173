// How the version field's text chooses the archive version of a build.
#pragma once

#include <string_view>

namespace kob::ui {

// The version a run of the program builds until the field first names one.
inline constexpr int kInitialVersion = 2;

// The first character "1", "2" or "3" of the UTF-8 text chooses that version; any other text,
// the empty one included, keeps `previousVersion` (the version of the previous build in this
// run).
int chooseVersion(std::string_view versionText, int previousVersion);

}  // namespace kob::ui
