#include "korvel_net/download/java_runtime.hpp"

#include "korvel_net/download/verified.hpp"
#include "strand_join.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>
#include <vellaio/file/sanitize_path.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

namespace korvel_net::download {

namespace {

namespace asio = boost::asio;
using korvel_common::Task;

// What the workers of one manifest run share; they all run on one strand.
struct RuntimeRun {
    RuntimeRun(service::HttpService svc, Events bus) : service(std::move(svc)), events(std::move(bus)) {}
    service::HttpService service;
    Events events;
    vellaio::Path runtime_dir;
    std::vector<RuntimeFileJob> jobs;
    std::size_t next = 0;
    bool stopped = false;
    std::uint64_t total = 0;
    std::uint64_t completed = 0;
    std::shared_ptr<DownloadHandle> task;
};

Task<NetResult<void>> download_runtime_file(std::shared_ptr<RuntimeRun> run, RuntimeFileJob const& job)
{
    DownloadRequest request;
    request.url = job.url;
    request.dest = run->runtime_dir / job.path;
    request.expected = Checksum::sha1(job.sha1);
    request.expected_size = job.size;
    CO_TRY(co_await download_verified(run->service, run->events, std::move(request)));
    run->completed += job.size;
    if (run->task)
        run->task->set_progress(run->completed, true, std::max<std::uint64_t>(run->total, 1));
    co_return NetResult<void>();
}

// Takes the next job while no job has failed.
Task<NetResult<void>> worker(std::shared_ptr<RuntimeRun> run)
{
    while (!run->stopped && run->next < run->jobs.size()) {
        RuntimeFileJob const& job = run->jobs[run->next++];
        auto done = co_await download_runtime_file(run, job);
        if (!done) {
            run->stopped = true;
            co_return done;
        }
    }
    co_return NetResult<void>();
}

} // namespace

std::string RuntimeDownloadError::display() const
{
    if (auto const* net = request())
        return net->display();
    auto const& refused = *unverified();
    return fmt::format("{} {} was not installed: the vendor published no usable checksum", refused.vendor,
                       refused.major);
}

std::string RuntimeDownloadError::debug() const
{
    if (auto const* net = request())
        return fmt::format("Request({})", net->debug());
    auto const& refused = *unverified();
    return fmt::format("Unverified {{ vendor: {}, major: {} }}", korvel_common::debug_quote(refused.vendor),
                       refused.major);
}

korvel_common::Error const* RuntimeDownloadError::cause() const { return request(); }

Task<std::expected<vellaio::Path, RuntimeDownloadError>> download_java_archive(service::HttpService service,
                                                                               Events events, vellaio::Path java_dir,
                                                                               JavaArchive archive,
                                                                               ProgressStarter* parent)
{
    vellaio::Path dest = java_dir / vellaio::file::sanitize_path(std::string_view(archive.name));
    std::uint32_t const major = archive.java_version.empty() ? 0 : archive.java_version.front();
    std::uint64_t const size = archive.size.value_or(0);

    // A runtime is code the launcher runs: without a digest to check it against
    // it is not installed.
    if (!archive.checksum || !archive.checksum->is_well_formed()) {
        KORVEL_WARN("korvel_java::install", "vendor published no usable checksum; refusing to install runtime",
                    {"vendor", archive.vendor}, {"major", std::to_string(major)});
        RuntimeDownloadError::Unverified refused{archive.vendor, major};
        co_return std::unexpected(RuntimeDownloadError(std::move(refused)));
    }

    std::string const title = fmt::format("{} {}", archive.vendor, major);
    DownloadRequest request;
    request.url = archive.download_url;
    request.dest = dest;
    request.expected = archive.checksum;
    request.expected_size = size;
    request.progress.emplace();
    std::shared_ptr<DownloadHandle> child;
    if (parent != nullptr) {
        child = parent->begin(title, size, DownloadCategory::Java);
        request.progress->handle = child;
    } else {
        request.progress->label = "Installing " + title;
        request.progress->done_label = "Installed " + title;
    }
    auto downloaded = co_await download_verified(std::move(service), std::move(events), std::move(request));
    if (!downloaded)
        co_return std::unexpected(RuntimeDownloadError(std::move(downloaded).error()));
    if (child)
        child->set_stage(STAGE_UNPACK);
    co_return dest;
}

Task<NetResult<void>> download_runtime_files(service::HttpService service, Events events, vellaio::Path runtime_dir,
                                             std::vector<RuntimeFileJob> jobs, ProgressStarter* parent,
                                             std::string title)
{
    auto run = std::make_shared<RuntimeRun>(std::move(service), std::move(events));
    run->runtime_dir = std::move(runtime_dir);
    run->jobs = std::move(jobs);
    for (auto const& job : run->jobs)
        run->total += job.size;
    if (parent != nullptr)
        run->task = parent->begin(std::move(title), run->total, DownloadCategory::Java);
    if (run->jobs.empty())
        co_return NetResult<void>();

    // Sixteen workers on one strand take the jobs in order; the first failure
    // cancels the others' downloads in flight.
    auto strand = korvel_common::fresh_strand(co_await asio::this_coro::executor);
    std::vector<Task<NetResult<void>>> workers;
    for (std::size_t i = 0; i < std::min(RUNTIME_FILES_AT_ONCE, run->jobs.size()); ++i)
        workers.push_back(worker(run));
    CO_TRY(co_await detail::join_on_strand(strand, std::move(workers), run->jobs.front().url));
    co_return NetResult<void>();
}

} // namespace korvel_net::download
