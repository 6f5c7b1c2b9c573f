#include "korvel_net/download/progress.hpp"

#include <boost/uuid/random_generator.hpp>

namespace korvel_net::download {

void DownloadProgress::ensure_task()
{
    if (label && !task)
        task = boost::uuids::random_generator()();
}

void DownloadProgress::report(response::ProgressBus const* bus, std::uint64_t done, std::uint64_t total) const
{
    if (handle) {
        handle->set_progress(done, true, total);
        return;
    }
    if (!task || !label || bus == nullptr)
        return;
    std::string const& message = (done < total || !done_label) ? *label : *done_label;
    response::LabelledProgress event;
    event.task_id = *task;
    event.done = done;
    event.total = total;
    event.label = message;
    bus->emit(std::move(event));
}

void DownloadProgress::set_stage(std::uint8_t stage) const
{
    if (handle)
        handle->set_stage(stage);
}

response::ProgressTarget DownloadProgress::target() const
{
    response::ProgressTarget target;
    target.label = label;
    target.done_label = done_label;
    target.handle = handle;
    target.task_id = task;
    return target;
}

} // namespace korvel_net::download
