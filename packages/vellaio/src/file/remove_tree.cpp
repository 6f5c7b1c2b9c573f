// The tree removal: an fd-based depth-first walk that never follows a link.
// Every entry is opened or removed relative to its parent folder's open fd with
// no-follow flags, so a link placed inside the tree while the walk runs is
// removed as itself and never entered.

#include "frame.hpp"
#include "posix_io.hpp"
#include "tree_io.hpp"

#include <korvel_common/result.hpp>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vellaio::file::detail {

namespace {

// A folder still reporting "not empty" is listed and tried again this many
// times in all, yielding in between; entries whose removal is still under way
// elsewhere get that long to disappear.
constexpr int MAX_ATTEMPTS = 50;

// One listing buffer serves the whole walk; larger than one page so that a
// folder of small names costs few getdents calls.
constexpr std::size_t LISTING_BUFFER_SIZE = 64 * 1024;

constexpr int DIR_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// A folder being emptied: its open fd, its name in the parent (empty for the
// root), and the sub-folders found by its listing and not yet entered.
struct Frame {
    Fd fd;
    std::string name;
    std::vector<std::string> pending;
    bool listed = false;
    bool made_writable = false;
    int attempts = 0;
};

class Walk {
public:
    explicit Walk(Path const& root) : m_root(root), m_buffer(LISTING_BUFFER_SIZE) {}

    std::expected<void, IoError> run(Fd root_fd)
    {
        m_stack.push_back(Frame{std::move(root_fd), {}, {}, false, false, 0});
        while (!m_stack.empty()) {
            Frame& top = m_stack.back();
            if (!top.listed) {
                TRY_VOID(list(top));
                top.listed = true;
                continue;
            }
            if (!top.pending.empty()) {
                std::string name = std::move(top.pending.back());
                top.pending.pop_back();
                TRY_VOID(enter(top, std::move(name)));
                continue;
            }
            TRY_VOID(finish_top());
        }
        return {};
    }

private:
    // Lists `frame` to its end: files and links go at once, sub-folders are
    // remembered to be entered after the listing.
    std::expected<void, IoError> list(Frame& frame)
    {
        for (;;) {
            ssize_t const n = ::getdents64(frame.fd.get(), m_buffer.data(), m_buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return std::unexpected(IoError::last_os_error());
            }
            if (n == 0)
                return {};
            for (ssize_t offset = 0; offset < n;) {
                auto const* entry = reinterpret_cast<Dirent64 const*>(m_buffer.data() + offset);
                offset += entry->d_reclen;
                char const* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st {};
                    if (::fstatat(frame.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        if (errno == ENOENT)
                            continue;
                        return std::unexpected(IoError::last_os_error());
                    }
                    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
                }
                if (type == DT_DIR)
                    frame.pending.emplace_back(name);
                else
                    TRY_VOID(unlink_entry(frame, name, 0));
            }
        }
    }

    std::expected<void, IoError> enter(Frame& parent, std::string name)
    {
        for (;;) {
            int const fd = ::openat(parent.fd.get(), name.c_str(), DIR_OPEN_FLAGS);
            if (fd >= 0) {
                m_stack.push_back(Frame{Fd(fd), std::move(name), {}, false, false, 0});
                return {};
            }
            switch (errno) {
            case EINTR:
                continue;
            case ENOENT:
                // Removed by somebody else since the listing.
                return {};
            case ENOTDIR:
            case ELOOP:
                // Replaced by a file or a link since the listing: remove it as such.
                return unlink_entry(parent, name.c_str(), 0);
            default:
                return std::unexpected(IoError::last_os_error());
            }
        }
    }

    // Removes the top folder, now listed to its end, from its parent.
    std::expected<void, IoError> finish_top()
    {
        Frame& top = m_stack.back();
        std::expected<void, IoError> removed;
        if (m_stack.size() == 1)
            removed = remove_root();
        else
            removed = unlink_entry(m_stack[m_stack.size() - 2], top.name.c_str(), AT_REMOVEDIR);
        if (!removed && removed.error().raw_os_error() == ENOTEMPTY && ++top.attempts < MAX_ATTEMPTS) {
            // Something appeared, or is still going away: list again from the start.
            ::sched_yield();
            if (::lseek(top.fd.get(), 0, SEEK_SET) < 0)
                return std::unexpected(IoError::last_os_error());
            top.listed = false;
            return {};
        }
        m_stack.pop_back();
        return removed;
    }

    std::expected<void, IoError> remove_root()
    {
        if (::rmdir(m_root.c_str()) == 0 || errno == ENOENT)
            return {};
        return std::unexpected(IoError::last_os_error());
    }

    // Removes one name from `frame`; a name already gone counts as removed. A
    // folder without write permission is given it once (the tree goes anyway,
    // as read-only folders do on Windows).
    std::expected<void, IoError> unlink_entry(Frame& frame, char const* name, int flags)
    {
        for (;;) {
            if (::unlinkat(frame.fd.get(), name, flags) == 0)
                return {};
            int const error = errno;
            if (error == EINTR)
                continue;
            if (error == ENOENT)
                return {};
            if (error == EISDIR && flags == 0) {
                // A folder where the listing saw something else.
                frame.pending.emplace_back(name);
                return {};
            }
            if (error == EACCES && !frame.made_writable) {
                frame.made_writable = true;
                struct stat st {};
                if (::fstat(frame.fd.get(), &st) == 0 &&
                    ::fchmod(frame.fd.get(), (st.st_mode & 07777) | S_IRWXU) == 0)
                    continue;
            }
            return std::unexpected(IoError::from_os(error));
        }
    }

    Path const& m_root;
    std::vector<std::byte> m_buffer;
    std::vector<Frame> m_stack;
};

} // namespace

std::expected<void, IoError> remove_dir_all_blocking(Path const& given)
{
    TRY_VOID(check_path(given));
    // A trailing separator would make the system follow a final link ("link/"
    // names the target folder); the walk must meet the link itself.
    std::string text = given.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    Path const path(std::move(text));
    int fd = -1;
    do {
        fd = ::open(path.c_str(), DIR_OPEN_FLAGS);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int const error = errno;
        if (error != ENOTDIR && error != ELOOP)
            return std::unexpected(IoError::from_os(error));
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // A folder link given as the root: only the link goes, never its target.
            if (!is_folder_link(path))
                return std::unexpected(IoError::from_os(ENOTDIR));
            if (::unlink(path.c_str()) != 0)
                return last_os_error();
            return {};
        }
        return std::unexpected(IoError::from_os(error));
    }
    Walk walk(path);
    return walk.run(Fd(fd));
}

} // namespace vellaio::file::detail
