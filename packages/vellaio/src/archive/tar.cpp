#include "vellaio/archive/tar.hpp"

#include "../file/posix_io.hpp"
#include "../file/tree_io.hpp"
#include "frame.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace vellaio::archive {

namespace {

// The read buffer in front of the archive file.
constexpr std::size_t READ_BLOCK = 8192;
// Bits an unpacked file or folder never gets from an archive.
constexpr mode_t STRIPPED_MODE_BITS = S_ISUID | S_ISGID | S_ISVTX | S_IWOTH;

struct ArchiveDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

IoError tar_error(std::string message) { return IoError::with_message(IoErrorKind::Other, std::move(message)); }

std::string reader_text(struct archive* a)
{
    char const* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// The entry path's plain components: roots, empty pieces and "." dropped.
// None when a ".." appears anywhere.
std::optional<std::vector<std::string>> plain_components(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto const end = std::min(path.find('/', start), path.size());
        auto const piece = path.substr(start, end - start);
        if (piece == "..")
            return std::nullopt;
        if (!piece.empty() && piece != ".")
            parts.emplace_back(piece);
        start = end + 1;
    }
    return parts;
}

Path join(Path const& root, std::vector<std::string> const& parts, std::size_t count)
{
    Path out = root;
    for (std::size_t i = 0; i < count; ++i)
        out /= parts[i];
    return out;
}

std::optional<std::string> real_path(Path const& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

bool lies_within(std::string const& path, std::string const& root)
{
    return root == "/" || path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// Whether a link at `parts` (relative to the destination) with `target`
// stays inside the destination, resolved lexically.
bool link_stays_inside(std::vector<std::string> const& parts, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    std::size_t depth = parts.size() - 1; // the link's folder
    std::size_t start = 0;
    while (start <= target.size()) {
        auto const end = std::min(target.find('/', start), target.size());
        auto const piece = target.substr(start, end - start);
        if (piece == "..") {
            if (depth == 0)
                return false;
            --depth;
        } else if (!piece.empty() && piece != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

class Unpacker {
public:
    Unpacker(Path dest, std::string root) : m_dest(std::move(dest)), m_root(std::move(root)) {}

    // Creates the entry's parent folders one level at a time, each checked to
    // resolve inside the destination.
    std::expected<void, IoError> make_parents(std::vector<std::string> const& parts)
    {
        for (std::size_t n = 1; n < parts.size(); ++n) {
            Path const folder = join(m_dest, parts, n);
            if (m_checked.contains(folder.native()))
                continue;
            if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
                return std::unexpected(IoError::last_os_error());
            auto const resolved = real_path(folder);
            if (!resolved || !lies_within(*resolved, m_root))
                return std::unexpected(outside());
            m_checked.insert(folder.native());
        }
        return {};
    }

    // Removes whatever non-folder sits at the path, so nothing writes through a link.
    static std::expected<void, IoError> clear_place(Path const& path)
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? std::expected<void, IoError>{} : std::unexpected(IoError::last_os_error());
        if (S_ISDIR(st.st_mode))
            return {};
        if (::unlink(path.c_str()) != 0)
            return std::unexpected(IoError::last_os_error());
        return {};
    }

    std::expected<void, IoError> write_file(struct archive* a, struct archive_entry* entry, Path const& path)
    {
        TRY_VOID(clear_place(path));
        auto fd = file::detail::open_fd(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        if (!fd)
            return std::unexpected(std::move(fd).error());
        void const* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            int const status = archive_read_data_block(a, &block, &size, &offset);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN)
                return std::unexpected(tar_error(fmt::format("failed to unpack `{}`: {}", path.string(), reader_text(a))));
            // Sparse files arrive with holes between blocks.
            if (::lseek(fd->get(), offset, SEEK_SET) < 0)
                return std::unexpected(IoError::last_os_error());
            TRY_VOID(file::detail::write_all(fd->get(), std::span(static_cast<std::uint8_t const*>(block), size)));
        }
        if (::ftruncate(fd->get(), archive_entry_size(entry)) != 0)
            return std::unexpected(IoError::last_os_error());
        apply_metadata(fd->get(), entry);
        return fd->close();
    }

    static void apply_metadata(int fd, struct archive_entry* entry)
    {
        // Modes and times are best effort, as a TAR reader applies them.
        ::fchmod(fd, static_cast<mode_t>(archive_entry_perm(entry)) & ~STRIPPED_MODE_BITS);
        if (archive_entry_mtime_is_set(entry)) {
            struct timespec const times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
            ::futimens(fd, times);
        }
    }

    IoError outside() const
    {
        return tar_error(fmt::format("trying to unpack outside of destination path: {}", korvel_common::paths::display(m_dest)));
    }

    Path const& dest() const { return m_dest; }

private:
    Path m_dest;
    std::string m_root;
    std::unordered_set<std::string> m_checked;
};

struct DeferredFolder {
    std::string raw_path;
    std::vector<std::string> parts;
    mode_t mode;
    std::optional<struct timespec> mtime;
};

std::expected<void, IoError> unpack(Path const& archive_path, Path const& dest)
{
    auto fd = file::detail::open_fd(archive_path, O_RDONLY);
    if (!fd)
        return std::unexpected(std::move(fd).error());
    std::unique_ptr<struct archive, ArchiveDeleter> a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_fd(a.get(), fd->get(), READ_BLOCK) != ARCHIVE_OK)
        return std::unexpected(tar_error(fmt::format("failed to iterate over archive: {}", reader_text(a.get()))));

    auto root = real_path(dest);
    if (!root)
        return std::unexpected(IoError::last_os_error());
    Unpacker unpacker(dest, *root);
    std::vector<DeferredFolder> folders;
    for (;;) {
        struct archive_entry* entry = nullptr;
        int const status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return std::unexpected(tar_error(fmt::format("failed to iterate over archive: {}", reader_text(a.get()))));
        char const* raw = archive_entry_pathname(entry);
        std::string const raw_path = raw ? raw : "";
        auto parts = plain_components(raw_path);
        // ".." anywhere, or nothing left: the entry is passed over.
        if (!parts || parts->empty())
            continue;
        Path const path = join(dest, *parts, parts->size());
        auto const type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            std::optional<struct timespec> mtime;
            if (archive_entry_mtime_is_set(entry))
                mtime = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
            folders.push_back({raw_path, std::move(*parts), static_cast<mode_t>(archive_entry_perm(entry)), mtime});
            continue;
        }
        TRY_VOID(unpacker.make_parents(*parts));
        if (char const* link = archive_entry_hardlink(entry)) {
            auto target = plain_components(link);
            if (!target || target->empty())
                return std::unexpected(tar_error(fmt::format("hard link `{}` points outside of destination path: {}", raw_path,
                                                             korvel_common::paths::display(dest))));
            Path const target_path = join(dest, *target, target->size());
            auto const resolved_parent = real_path(target_path.parent_path());
            if (!resolved_parent || !lies_within(*resolved_parent, *root))
                return std::unexpected(unpacker.outside());
            TRY_VOID(Unpacker::clear_place(path));
            if (::linkat(AT_FDCWD, target_path.c_str(), AT_FDCWD, path.c_str(), 0) != 0)
                return std::unexpected(IoError::last_os_error());
            continue;
        }
        if (type == AE_IFLNK) {
            char const* target = archive_entry_symlink(entry);
            std::string const target_text = target ? target : "";
            if (!link_stays_inside(*parts, target_text))
                return std::unexpected(tar_error(fmt::format("symbolic link `{}` points outside of destination path: {}",
                                                             raw_path, korvel_common::paths::display(dest))));
            TRY_VOID(Unpacker::clear_place(path));
            if (::symlink(target_text.c_str(), path.c_str()) != 0)
                return std::unexpected(IoError::last_os_error());
            continue;
        }
        if (type == AE_IFREG) {
            TRY_VOID(unpacker.write_file(a.get(), entry, path));
            continue;
        }
        // Devices, FIFOs and sockets produce nothing.
    }

    // Deeper folders of one branch before their parents, so a read-only parent
    // mode is applied after its children are in place.
    std::sort(folders.begin(), folders.end(),
              [](DeferredFolder const& x, DeferredFolder const& y) { return x.raw_path > y.raw_path; });
    for (auto const& folder : folders) {
        TRY_VOID(unpacker.make_parents(folder.parts));
        Path const path = join(dest, folder.parts, folder.parts.size());
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return std::unexpected(IoError::last_os_error());
        auto const resolved = real_path(path);
        if (!resolved || !lies_within(*resolved, *root))
            return std::unexpected(unpacker.outside());
        ::chmod(resolved->c_str(), folder.mode & ~STRIPPED_MODE_BITS);
        if (folder.mtime) {
            struct timespec const times[2] = {{0, UTIME_OMIT}, *folder.mtime};
            ::utimensat(AT_FDCWD, resolved->c_str(), times, 0);
        }
    }
    return {};
}

} // namespace

Result<void> extract_tar_gz_blocking(Path const& archive, Path const& dest)
{
    if (auto made = file::detail::create_dir_all_blocking(dest); !made)
        return std::unexpected(VellaIOError::path_io(std::move(made).error(), dest));
    if (auto unpacked = unpack(archive, dest); !unpacked)
        return std::unexpected(VellaIOError(std::move(unpacked).error()));
    return {};
}

Task<Result<void>> extract_tar_gz(Path archive, Path dest)
{
    VELLAIO_ARCHIVE_SPAN("extract_tar_gz", detail::path_field("archive", archive), detail::path_field("dest", dest));
    auto job = [archive = std::move(archive), dest = std::move(dest)] { return extract_tar_gz_blocking(archive, dest); };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return detail::flatten(std::move(outcome));
}

} // namespace vellaio::archive
