#include "vellaio/archive/unpack.hpp"

#include "../file/posix_io.hpp"
#include "../file/tree_io.hpp"
#include "frame.hpp"
#include "vellaio/file/sanitize_path.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <atomic>
#include <thread>
#include <unordered_set>

namespace vellaio::archive {

namespace {

// The copy buffer between an entry's decoder and its file.
constexpr std::size_t COPY_BUFFER_SIZE = 64 * 1024;

std::optional<std::string> real_path(Path const& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

bool lies_within(std::string const& path, std::string const& root)
{
    if (root == "/")
        return true;
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

// The bytes free to the caller on the file system that holds `path` (or its
// nearest existing ancestor); none when that cannot be told.
std::optional<std::uint64_t> free_bytes(Path path)
{
    for (;;) {
        struct statvfs st {};
        if (::statvfs(path.empty() ? "." : path.c_str(), &st) == 0)
            return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
        if (errno != ENOENT || path.empty() || path == path.parent_path())
            return std::nullopt;
        path = path.parent_path();
    }
}

// Keeps every folder an unpacking writes into inside the destination, even
// where links already in the destination point elsewhere.
class Confinement {
public:
    explicit Confinement(Path dest) : m_dest(std::move(dest)) {}

    Result<void> check(Path const& folder)
    {
        if (m_checked.contains(folder.native()))
            return {};
        if (!m_root) {
            m_root = real_path(m_dest);
            if (!m_root)
                return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), m_dest));
        }
        auto const resolved = real_path(folder);
        if (!resolved)
            return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), folder));
        if (!lies_within(*resolved, *m_root))
            return std::unexpected(detail::other_error(
                fmt::format("trying to unpack outside of destination path: {}", korvel_common::paths::display(m_dest))));
        m_checked.insert(folder.native());
        return {};
    }

private:
    Path m_dest;
    std::optional<std::string> m_root;
    std::unordered_set<std::string> m_checked;
};

Result<void> make_folder(Path const& folder, Confinement& confinement)
{
    if (auto made = file::detail::create_dir_all_blocking(folder); !made)
        return std::unexpected(VellaIOError::path_io(std::move(made).error(), folder));
    return confinement.check(folder);
}

// Creates or truncates the target without following a link at its place: a
// link left there is replaced by the file.
std::expected<file::detail::Fd, IoError> create_target(Path const& target)
{
    int const flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    auto fd = file::detail::open_fd(target, flags, 0666);
    if (!fd && fd.error().raw_os_error() == ELOOP) {
        if (::unlink(target.c_str()) != 0)
            return std::unexpected(IoError::last_os_error());
        fd = file::detail::open_fd(target, flags, 0666);
    }
    return fd;
}

// Copies the entry into the file, at most `limit` bytes; returns the count.
Result<std::uint64_t> copy_entry(EntryReader& entry, int fd, std::uint64_t limit, std::vector<std::uint8_t>& buffer)
{
    std::uint64_t copied = 0;
    while (copied < limit) {
        std::size_t const want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - copied));
        auto n = entry.read(std::span(buffer.data(), want));
        if (!n)
            return std::unexpected(VellaIOError(std::move(n).error()));
        if (*n == 0)
            break;
        if (auto written = file::detail::write_all(fd, std::span(buffer.data(), *n)); !written)
            return std::unexpected(VellaIOError(std::move(written).error()));
        copied += *n;
    }
    return copied;
}

} // namespace

namespace {

// One entry to write: its index and where it goes.
struct Job {
    std::size_t index;
    Path target;
    bool is_dir;
};

struct Plan {
    std::vector<Job> jobs;
    std::uint64_t ceiling;
};

// Runs the filter and the mapping once per entry, in central-directory order,
// on the calling thread, and refuses an archive that declares more than the
// destination has free.
Result<Plan> plan_unpack(ZipReader const& reader, Path const& dest, UnpackOptions const& options)
{
    auto const& entries = reader.entries();
    std::uint64_t declared_total = 0;
    for (auto const& entry : entries)
        declared_total += entry.is_dir() ? 0 : std::min<std::uint64_t>(entry.uncompressed_size, UINT64_MAX - declared_total);
    Plan plan{{}, options.declared_size.value_or(declared_total)};
    // An archive that honestly declares more than the disk holds would fill it.
    std::uint64_t const promised = std::min(plan.ceiling, declared_total);
    if (auto const free = free_bytes(dest); free && promised > *free)
        return std::unexpected(VellaIOError(IoError::with_message(
            IoErrorKind::StorageFull, fmt::format("the archive unpacks to {} bytes, more than the {} bytes free", promised, *free))));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ZipEntry const& entry = entries[i];
        if (options.filter && !options.filter(entry.name))
            continue;
        std::string const output = options.rename ? options.rename(entry.name) : entry.name;
        Path const relative = file::sanitize_path(std::string_view(output));
        // A file whose name cleaned to nothing, or to a device name, has no file name left.
        if (!entry.is_dir() && (relative.empty() || relative.native().back() == '/'))
            continue;
        plan.jobs.push_back({i, dest / relative, entry.is_dir()});
    }
    return plan;
}

// What the writers of one unpacking share: the running total and the first failure.
struct Progress {
    std::atomic<std::uint64_t> written{0};
    std::atomic<bool> failed{false};
};

Result<void> write_jobs(ZipReader& reader, Path const& dest, std::span<Job const* const> jobs, std::uint64_t ceiling,
                        Progress& progress)
{
    Confinement confinement(dest);
    std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);
    for (Job const* job : jobs) {
        if (progress.failed.load(std::memory_order_relaxed))
            return {};
        if (job->is_dir) {
            TRY_VOID(make_folder(job->target, confinement));
            continue;
        }
        TRY_VOID(make_folder(job->target.parent_path(), confinement));
        auto fd = create_target(job->target);
        if (!fd)
            return std::unexpected(VellaIOError(std::move(fd).error()));
        TRY_ASSIGN(opened, reader.open_entry(job->index));
        std::uint64_t const written = progress.written.load();
        std::uint64_t const allowance = written > ceiling ? 0 : ceiling - written;
        // One byte past the allowance tells an archive that unpacks to more than it declares.
        std::uint64_t const limit = allowance == UINT64_MAX ? allowance : allowance + 1;
        TRY_ASSIGN(copied, copy_entry(opened, fd->get(), limit, buffer));
        if (auto closed = fd->close(); !closed)
            return std::unexpected(VellaIOError(std::move(closed).error()));
        if (progress.written.fetch_add(copied) + copied > ceiling)
            return std::unexpected(
                detail::other_error(fmt::format("the archive unpacks to more than the {} bytes it declares", ceiling)));
    }
    return {};
}

Result<void> write_sequentially(ZipReader& reader, Path const& dest, Plan const& plan)
{
    std::vector<Job const*> jobs;
    for (auto const& job : plan.jobs)
        jobs.push_back(&job);
    Progress progress;
    return write_jobs(reader, dest, jobs, plan.ceiling, progress);
}

// Archives with many entries are written by several threads, each with its own
// reader of the file. Entries of one target always go to the same thread, in
// order, so the later of two entries with the same name still wins. The first
// failure stops every thread; which entry failed first is then not fixed.
constexpr std::size_t PARALLEL_MIN_ENTRIES = 256;
constexpr std::size_t MAX_WRITERS = 4;

Result<void> write_in_parallel(Path const& zip_path, ZipReader& reader, Path const& dest, Plan const& plan)
{
    std::size_t const writers =
        std::min<std::size_t>({MAX_WRITERS, std::max(1u, std::thread::hardware_concurrency()), plan.jobs.size() / 64});
    if (plan.jobs.size() < PARALLEL_MIN_ENTRIES || writers < 2)
        return write_sequentially(reader, dest, plan);
    // Folders first, so the writers do not race to make them.
    std::vector<Job const*> folders;
    std::vector<std::vector<Job const*>> shares(writers);
    for (auto const& job : plan.jobs) {
        if (job.is_dir)
            folders.push_back(&job);
        else
            shares[std::hash<std::string>{}(job.target.native()) % writers].push_back(&job);
    }
    Progress progress;
    TRY_VOID(write_jobs(reader, dest, folders, plan.ceiling, progress));
    std::vector<std::optional<VellaIOError>> failures(writers);
    {
        std::vector<std::jthread> threads;
        for (std::size_t w = 0; w < writers; ++w) {
            threads.emplace_back([&, w] {
                auto own = w == 0 ? Result<ZipReader>(std::move(reader)) : open_zip_reader_blocking(zip_path);
                Result<void> result = own ? write_jobs(*own, dest, shares[w], plan.ceiling, progress)
                                          : Result<void>(std::unexpected(std::move(own).error()));
                if (!result) {
                    failures[w] = std::move(result).error();
                    progress.failed = true;
                }
            });
        }
    }
    for (auto& failure : failures)
        if (failure)
            return std::unexpected(std::move(*failure));
    return {};
}

} // namespace

Result<void> unpack_entries_blocking(ZipReader& reader, Path const& dest, UnpackOptions const& options)
{
    TRY_ASSIGN(plan, plan_unpack(reader, dest, options));
    return write_sequentially(reader, dest, plan);
}

Task<Result<void>> unpack_entries(ZipReader reader, Path dest, UnpackOptions options)
{
    auto job = [reader = std::move(reader), dest = std::move(dest), options = std::move(options)]() mutable {
        return unpack_entries_blocking(reader, dest, options);
    };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return detail::flatten(std::move(outcome));
}

Task<Result<void>> unzip_bytes_filtered(Bytes bytes, Path dest_path, NameFilter filter)
{
    VELLAIO_ARCHIVE_SPAN("unzip_bytes_filtered", detail::path_field("dest_path", dest_path));
    auto job = [bytes = std::move(bytes), dest = std::move(dest_path), filter = std::move(filter)]() mutable -> Result<void> {
        TRY_ASSIGN(reader, ZipReader::open(ZipStream::from_bytes(std::move(bytes))));
        UnpackOptions options{.filter = std::move(filter), .rename = {}, .declared_size = {}};
        return unpack_entries_blocking(reader, dest, options);
    };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return detail::flatten(std::move(outcome));
}

namespace {

Task<Result<void>> extract_job(Path zip_path, Path dest_path, NameFilter filter, NameMapping mapping)
{
    auto job = [zip_path = std::move(zip_path), dest = std::move(dest_path), filter = std::move(filter),
                mapping = std::move(mapping)]() mutable -> Result<void> {
        TRY_ASSIGN(reader, open_zip_reader_blocking(zip_path));
        UnpackOptions options{.filter = std::move(filter), .rename = std::move(mapping), .declared_size = {}};
        TRY_ASSIGN(plan, plan_unpack(reader, dest, options));
        return write_in_parallel(zip_path, reader, dest, plan);
    };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return detail::flatten(std::move(outcome));
}

} // namespace

Task<Result<void>> extract_zip(Path zip_path, Path dest_path)
{
    VELLAIO_ARCHIVE_SPAN("extract_zip", detail::path_field("zip_path", zip_path), detail::path_field("dest_path", dest_path));
    co_return co_await extract_job(std::move(zip_path), std::move(dest_path), {}, {});
}

Task<Result<void>> extract_zip_filtered(Path zip_path, Path dest_path, NameFilter filter, NameMapping mapping)
{
    VELLAIO_ARCHIVE_SPAN("extract_zip_filtered", detail::path_field("zip_path", zip_path),
                         detail::path_field("dest_path", dest_path));
    co_return co_await extract_job(std::move(zip_path), std::move(dest_path), std::move(filter), std::move(mapping));
}

} // namespace vellaio::archive
