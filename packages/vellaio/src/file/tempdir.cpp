#include "vellaio/file/tempdir.hpp"

#include "frame.hpp"
#include "posix_io.hpp"

#include <korvel_platform/process.hpp>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <exception>
#include <sys/stat.h>

namespace vellaio::file {

namespace {

constexpr std::string_view NAME_PREFIX = "atmpd_";
// With 122 random bits a clash is practically impossible; the attempts only
// guard against a folder somebody made with a name we happened to draw.
constexpr int MAX_ATTEMPTS = 16;

// Draws a name and creates exactly that folder (no parents), readable only by
// us: the system temporary folder is shared with other users.
std::expected<Path, IoError> create_named_blocking(Path const& base)
{
    std::string name;
    try {
        boost::uuids::random_generator generator;
        name = fmt::format("{}{}", NAME_PREFIX, boost::uuids::to_string(generator()));
    } catch (std::exception const& error) {
        return std::unexpected(IoError::with_message(IoErrorKind::Other, error.what()));
    }
    auto path = base / name;
    if (::mkdir(path.c_str(), 0700) != 0)
        return std::unexpected(IoError::last_os_error());
    return path;
}

} // namespace

struct TempFolder::Ownership {
    explicit Ownership(Path folder) : path(std::move(folder)) {}
    Ownership(Ownership const&) = delete;
    Ownership& operator=(Ownership const&) = delete;

    Path path;
    // Always set for folders made by tempdir: the last release deletes the folder.
    bool owned = true;

    ~Ownership()
    {
        // What cannot be deleted stays where it is; nobody is told.
        if (owned)
            (void)detail::remove_tree_no_follow(path);
    }
};

Task<Result<TempFolder>> tempdir()
{
    VELLAIO_SPAN("tempdir");
    auto base = korvel_platform::system_temp_dir();

    auto check = [base] { return detail::query_metadata(base, /*follow=*/true); };
    auto checked = co_await korvel_common::run_blocking(std::move(check));
    if (!checked || !*checked || !(*checked)->is_dir())
        co_return std::unexpected(VellaIOError(TempFolderError::invalid_directory()));

    std::optional<IoError> last_clash;
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        auto create = [base] { return create_named_blocking(base); };
        auto created = co_await korvel_common::run_blocking(std::move(create));
        if (!created)
            co_return std::unexpected(VellaIOError(TempFolderError::io(std::move(created).error())));
        if (*created) {
            auto path = std::move(**created);
            auto ownership = std::make_shared<TempFolder::Ownership const>(path);
            co_return TempFolder(std::move(path), std::move(ownership));
        }
        auto error = std::move(*created).error();
        if (error.raw_os_error() != EEXIST)
            co_return std::unexpected(VellaIOError(TempFolderError::io(std::move(error))));
        last_clash = std::move(error);
    }
    co_return std::unexpected(VellaIOError(TempFolderError::io(std::move(*last_clash))));
}

} // namespace vellaio::file
