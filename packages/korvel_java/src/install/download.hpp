#pragma once

// The bridge to the file downloader: its progress sinks over the core's event
// bus and progress items, and the package checksum in the downloader's form.

#include "korvel_java/data/package.hpp"

#include <korvel_events/bus.hpp>
#include <korvel_events/progress.hpp>
#include <korvel_net/download/checksum.hpp>
#include <korvel_net/download/progress.hpp>

#include <memory>

namespace korvel_java::install::detail {

korvel_net::download::Events events_for(korvel_events::EventBus bus);
std::shared_ptr<korvel_net::download::DownloadHandle> handle_for(
    std::shared_ptr<korvel_events::progress::ProgressHandle> item);
korvel_net::download::Checksum to_download_checksum(data::Checksum const& checksum);

} // namespace korvel_java::install::detail
