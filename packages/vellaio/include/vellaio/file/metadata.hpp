#pragma once

// Existence checks, metadata and file identity.

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vellaio::file {

using korvel_common::Task;

enum class FileKind : std::uint8_t { File, Directory, Link };

// The bits of the Windows attribute word that the launcher looks at. On Linux
// they are derived from the mode: read-only when nobody may write, directory,
// and reparse point for a symbolic link.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
// Set in the tag of symbolic links and junctions: the entry stands for another name.
inline constexpr std::uint32_t REPARSE_TAG_NAME_SURROGATE = 0x20000000;
// The tag a symbolic link carries; Linux links report it.
inline constexpr std::uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// Link before directory before file: a reparse point whose tag lacks the
// name-surrogate bit is not a link.
constexpr FileKind kind_from_attributes(std::uint32_t attributes, std::uint32_t reparse_tag)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (reparse_tag & REPARSE_TAG_NAME_SURROGATE) != 0)
        return FileKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKind::Directory;
    return FileKind::File;
}

// The metadata record of one directory entry, a snapshot owned by the caller.
struct FileMetadata {
    using TimePoint = std::chrono::system_clock::time_point;

    FileKind kind = FileKind::File;
    std::uint64_t size = 0;
    std::uint32_t attributes = 0;
    // The reparse tag when the attributes carry the reparse-point bit, else 0.
    std::uint32_t reparse_tag = 0;
    TimePoint modified;
    TimePoint accessed;
    TimePoint created;

    bool is_file() const { return kind == FileKind::File; }
    bool is_dir() const { return kind == FileKind::Directory; }
    bool is_link() const { return kind == FileKind::Link; }
    bool is_read_only() const { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }
};

// The identity of a file: two paths name one file exactly when their ids are
// equal (hard links, a link and its target, two spellings of one path).
struct FileId {
    std::uint64_t volume_serial = 0;
    std::uint64_t file_index = 0;

    bool operator==(FileId const&) const = default;
};

// Whether something exists at the path, following links: a dangling link or a
// path inside a missing folder is "no". Fails (PathIOError naming `path`) only
// when the question cannot be answered: access denied, a loop of links, a NUL
// in the path.
Task<Result<bool>> try_exists(Path path);

// The metadata of what the path names, links followed. Every failure is an
// IOError that names no path.
Task<Result<FileMetadata>> stat(Path path);

// The metadata of the path itself: a link reports itself, not its target.
// Fails with PathIOError naming `path`.
Task<Result<FileMetadata>> symlink_metadata(Path path);

// The identity of the file the path leads to, links followed. A folder is
// refused. Fails with PathIOError naming `path`, or with IOError when the
// blocking task itself fails.
Task<Result<FileId>> file_id(Path path);

} // namespace vellaio::file

template<>
struct std::hash<vellaio::file::FileId> {
    std::size_t operator()(vellaio::file::FileId const& id) const noexcept
    {
        auto const a = std::hash<std::uint64_t>{}(id.volume_serial);
        auto const b = std::hash<std::uint64_t>{}(id.file_index);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};
