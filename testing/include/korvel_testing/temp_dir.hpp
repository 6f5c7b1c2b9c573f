#pragma once

// A temporary folder for one test, removed with everything in it at the end.

#include <filesystem>
#include <string_view>

namespace korvel_testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Makes the folder writable by anybody, so an unprivileged child can work in it.
    void open_to_everyone() const;

private:
    std::filesystem::path m_path;
};

// Writes a file with the given text, creating its folders.
void write_text(std::filesystem::path const& path, std::string_view text);
std::string read_text(std::filesystem::path const& path);

} // namespace korvel_testing
