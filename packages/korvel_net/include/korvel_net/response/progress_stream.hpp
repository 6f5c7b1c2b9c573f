#pragma once

// Response body streaming for the file downloader: `stream` fixes the
// progress total from the answer's declared length, announces the start of
// the transfer, and hands back a ProgressStream that owns the body and
// reports progress while it is read (at the first chunk, when the expected
// length is reached, and otherwise at most every 50 ms).
//
// Progress goes to a progress handle when the target has one, else as a
// labelled event on the bus under the transfer's task id. The two sinks are
// small interfaces here; the event bus and progress tasks of the core
// implement them.

#include "korvel_net/error/net_error.hpp"
#include "korvel_net/http/response.hpp"

#include <korvel_common/runtime.hpp>

#include <boost/uuid/uuid.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel_net::response {

struct LabelledProgress {
    boost::uuids::uuid task_id;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string label;
};

// The sending side of the core event bus, as transfers use it. Emitting never blocks.
class ProgressBus {
public:
    virtual ~ProgressBus() = default;
    virtual void emit(LabelledProgress event) const = 0;
};

// A progress task driven directly. `set_progress(done, grow, total)` sets the
// done count; with `grow` the total rises to `total` when that is larger (it
// never falls and is at least 1).
class ProgressHandle {
public:
    virtual ~ProgressHandle() = default;
    virtual void set_progress(std::uint64_t done, bool grow, std::uint64_t total) = 0;
};

struct ProgressTarget {
    std::optional<std::string> label;
    // Shown instead of `label` once the expected length has arrived.
    std::optional<std::string> done_label;
    std::shared_ptr<ProgressHandle> handle;
    std::optional<boost::uuids::uuid> task_id;
};

class ProgressStream {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    ProgressStream(http::Response body, std::shared_ptr<ProgressBus const> bus, std::uint64_t total);

    std::optional<std::string> label;
    std::optional<std::string> done_label;
    std::optional<std::chrono::steady_clock::time_point> last_report;
    std::shared_ptr<ProgressBus const> bus;
    std::uint64_t done = 0;
    // Never below 1.
    std::uint64_t total = 1;
    std::shared_ptr<ProgressHandle> handle;
    // Present exactly when `label` is.
    std::optional<boost::uuids::uuid> task_id;
    // The clock of the 50 ms throttle.
    Now now = [] { return std::chrono::steady_clock::now(); };

    // The body's next chunk (reported as described above), none at its end,
    // or the read failure as TransportError. The stream checks no length.
    korvel_common::Task<NetResult<std::optional<http::Bytes>>> next();

private:
    void report();
    http::Response m_body;
};

korvel_common::Task<NetResult<ProgressStream>> stream(http::Response response, std::optional<ProgressTarget> target,
                                                      std::shared_ptr<ProgressBus const> bus);

} // namespace korvel_net::response
