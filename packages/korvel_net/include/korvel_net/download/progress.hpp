#pragma once

// What a download tells the rest of the launcher while it runs. A caller
// hands `download_verified` an optional DownloadProgress: reports then go to
// its progress item when it has one, otherwise as labelled events on the bus
// under its task id, otherwise nowhere. Reporting never fails and never
// changes the outcome of a download.
//
// The progress item and the bus are interfaces here (the HTTP layer sits
// below the event bus); the core hands in adapters over its own progress
// items and event bus.

#include "korvel_net/response/progress_stream.hpp"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvel_net::download {

// The sending side of the event bus, as downloads use it.
using Events = std::shared_ptr<response::ProgressBus const>;

// Stages a download sets on its progress item.
inline constexpr std::uint8_t STAGE_TRANSFER = 0;
inline constexpr std::uint8_t STAGE_VERIFY = 1;

// A progress item that a download drives: counts (through the body stream's
// interface), stages, and the finish that only the verified in-memory fetch
// calls. Calls on a finished item do nothing.
class DownloadHandle : public response::ProgressHandle {
public:
    virtual void set_stage(std::uint8_t stage) = 0;
    virtual void finish() = 0;
};

struct DownloadProgress {
    // The message of progress events while the count is below the total;
    // without it no event is ever sent.
    std::optional<std::string> label;
    // The message once the count has reached the total; `label` when absent.
    std::optional<std::string> done_label;
    // When present, every report goes here and no event is sent.
    std::shared_ptr<DownloadHandle> handle;
    // The progress entry that events update.
    std::optional<boost::uuids::uuid> task;

    // Gives a record with a label but no task a new random task id, so that
    // every attempt and every part of one download reports under one id.
    void ensure_task();

    // One report of (done, total): to the handle, else as an event when the
    // record has both a task and a label, else nothing.
    void report(response::ProgressBus const* bus, std::uint64_t done, std::uint64_t total) const;

    // Sets the stage on the handle, when there is one.
    void set_stage(std::uint8_t stage) const;

    // The body stream's view of this record.
    response::ProgressTarget target() const;
};

} // namespace korvel_net::download
