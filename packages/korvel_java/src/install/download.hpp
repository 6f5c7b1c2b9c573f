#pragma once

// The bridge to the file downloader: its progress sinks, and the package
// checksum in the downloader's form.

#include "korvel_java/data/package.hpp"

#include <korvel_net/download/checksum.hpp>
#include <korvel_net/download/progress_bridge.hpp>

namespace korvel_java::install::detail {

using korvel_net::download::events_for;
using korvel_net::download::handle_for;
korvel_net::download::Checksum to_download_checksum(data::Checksum const& checksum);

} // namespace korvel_java::install::detail
