#include "korvel_net/response/progress_stream.hpp"

#include <korvel_common/log.hpp>

#include <boost/uuid/random_generator.hpp>

namespace korvel_net::response {

namespace {

constexpr std::string_view TARGET = "korvel_net::response";
constexpr auto REPORT_INTERVAL = std::chrono::milliseconds(50);

} // namespace

ProgressStream::ProgressStream(http::Response body, std::shared_ptr<ProgressBus const> bus_sender, std::uint64_t total_bytes)
    : bus(std::move(bus_sender)), total(std::max<std::uint64_t>(total_bytes, 1)), m_body(std::move(body))
{}

void ProgressStream::report()
{
    last_report = now();
    if (handle) {
        handle->set_progress(done, true, total);
        return;
    }
    if (task_id && label && bus) {
        std::string const& text = (done_label && done >= total) ? *done_label : *label;
        bus->emit(LabelledProgress{*task_id, done, total, text});
    }
}

korvel_common::Task<NetResult<std::optional<http::Bytes>>> ProgressStream::next()
{
    auto chunk = co_await m_body.chunk();
    if (!chunk)
        co_return std::unexpected(std::move(chunk).error());
    if (!*chunk)
        co_return std::optional<http::Bytes>{};
    done += (*chunk)->size();
    if (done >= total || !last_report || now() - *last_report >= REPORT_INTERVAL)
        report();
    co_return std::move(*chunk);
}

korvel_common::Task<NetResult<ProgressStream>> stream(http::Response response, std::optional<ProgressTarget> target,
                                                      std::shared_ptr<ProgressBus const> bus)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "stream");
    std::uint64_t const total = std::max<std::uint64_t>(response.content_length().value_or(1), 1);
    ProgressStream result(std::move(response), bus, total);
    if (target) {
        result.handle = target->handle;
        result.label = target->label;
        result.done_label = target->done_label;
        if (result.label)
            result.task_id = target->task_id ? *target->task_id : boost::uuids::random_generator()();
    }
    if (result.handle)
        result.handle->set_progress(0, true, total);
    else if (result.label && bus)
        bus->emit(LabelledProgress{*result.task_id, 0, total, *result.label});
    target.reset();
    co_return result;
}

} // namespace korvel_net::response
