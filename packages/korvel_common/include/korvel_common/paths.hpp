#pragma once

// The launcher's path rules, in one place. They differ from std::filesystem:
// the file name of "a/b/" is "b", a root or ".." has no file name, the parent
// of "notes.txt" is the empty path, and paths compare component by component
// ("a//b/" equals "a/b"). Every package uses these helpers instead of ad-hoc
// std::filesystem calls.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_common::paths {

using Path = std::filesystem::path;

// The path as UTF-8 text, every undecodable sequence replaced by U+FFFD, unquoted.
std::string display(Path const& path);
// Lossy UTF-8 of arbitrary bytes, undecodable sequences as U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
// The diagnostic form: between double quotes, with backslashes, quotes and
// control characters escaped and undecodable bytes written as \xNN.
std::string debug(Path const& path);

enum class ComponentKind { RootDir, CurDir, ParentDir, Normal };

struct Component {
    ComponentKind kind;
    std::string text;
    bool operator==(Component const&) const = default;
};

// The components of a path: repeated separators and "." after the first
// component are dropped, as are trailing separators.
std::vector<Component> components(Path const& path);

// The last component when it is a normal name; none for a root, "..", or an empty path.
std::optional<std::string> file_name(Path const& path);
// The path without its last component; none for a root or an empty path.
std::optional<Path> parent(Path const& path);
// Component-by-component equality.
bool components_equal(Path const& a, Path const& b);
// True when every component of `prefix` opens `path` (compared component by component).
bool starts_with(Path const& path, Path const& prefix);
// The file name's text without its last extension ("a.tar.gz" → "a.tar").
std::optional<std::string> file_stem(Path const& path);
// The text after the last dot of the file name, none when there is none.
std::optional<std::string> extension(Path const& path);
// One ordinary file or folder name taken from outside input: not empty, not
// "." or "..", and without "/", "\" or NUL, so it can neither climb, root nor
// separate.
bool is_plain_name(std::string_view text);

} // namespace korvel_common::paths
