#pragma once

// The downloader's progress sinks bound to the core's event bus and progress
// items: every package that downloads reports through these two, so a file's
// progress looks the same wherever it comes from.

#include "korvel_net/download/progress.hpp"

#include <korvel_events/bus.hpp>
#include <korvel_events/progress.hpp>

#include <memory>

namespace korvel_net::download {

// Labelled progress of a transfer, sent on the bus as a core progress event.
Events events_for(korvel_events::EventBus bus);

// A file's progress item driven by the downloader; none for no item.
std::shared_ptr<DownloadHandle> handle_for(std::shared_ptr<korvel_events::progress::ProgressHandle> item);

} // namespace korvel_net::download
