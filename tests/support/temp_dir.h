// TempDir: a fresh folder for one test, removed with everything in it afterwards; and small
// helpers to make and read files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kob::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // With '/' between names on every system, so that a path shown in a message reads the same
    // as the one the test expects; `relative` is UTF-8 everywhere (a narrow path would be read
    // in the ANSI code page on Windows).
    std::filesystem::path operator/(std::string_view relative) const {
        return pathOfUtf8(path_.generic_string() + "/" + std::string(relative));
    }
    static std::filesystem::path pathOfUtf8(std::string_view utf8) {
        return std::filesystem::path(
            std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
    }

  private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> bytesOf(std::string_view text);
void writeFile(const std::filesystem::path& path, std::string_view contents);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& contents);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

// Makes `path` hidden to a build: on Windows by its attribute; elsewhere its name, which must
// start with '.', already does.
void makeHidden(const std::filesystem::path& path);

}  // namespace kob::test
