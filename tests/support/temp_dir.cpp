// TempDir and file helpers for tests.
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace kob::test {

// Makes a uniquely named folder under the system's temporary folder, removes it in the destructor,
// and reads and writes whole files as bytes. The constructor and the file helpers throw on
// failure, so a test stops at a broken set-up, while the destructor gathers errors in an
// error_code. Text given to writeFile is turned into bytes and passed to the other overload, which
// makes the parent folders first.
TempDir::TempDir() {
#ifdef _WIN32
    // No mkdtemp here: a random name, made only if nothing is at it yet.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("kob-test-" + std::to_string(random()));
        // create_directory returns false when the folder is already there, so a taken name leads
        // to another attempt.
        if (std::filesystem::create_directory(candidate)) path_ = candidate.generic_string();
    }
    if (path_.empty()) throw std::runtime_error("no free temporary folder name");
#else
    // mkdtemp writes the chosen name over the six X characters, so it needs a string it can
    // change.
    std::string pattern = (std::filesystem::temp_directory_path() / "kob-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so that removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the second check the permissions of a folder
        // outside the tree could change. The iterator enters a folder only on the next increment,
        // after its permissions were widened.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

void writeFile(const std::filesystem::path& path, std::string_view contents) {
    writeFile(path, bytesOf(contents));
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& contents) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()),
              static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void makeHidden(const std::filesystem::path& path) {
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesW(path.wstring().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !::SetFileAttributesW(path.wstring().c_str(), attributes | FILE_ATTRIBUTE_HIDDEN))
        throw std::runtime_error("cannot hide " + path.string());
#else
    // rfind with position 0 tests only the start of the name: ".x" gives 0, while "a.b" gives npos
    // and throws.
    if (path.filename().string().rfind('.', 0) != 0)
        throw std::runtime_error(path.string() + " cannot be hidden: its name has no leading dot");
#endif
}

}  // namespace kob::test
