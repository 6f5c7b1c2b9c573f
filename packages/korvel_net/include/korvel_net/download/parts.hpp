#pragma once

// The multi-part transfer: a large file with a digest, from a server that
// serves byte ranges, arrives in one or four ranged parts written side by
// side into one pre-sized scratch file. A part whose connection falls under
// the speed floor continues its range on a new connection; a part whose
// connection breaks after it delivered bytes continues from there too. The
// digest follows the parts: what they have written without a gap from byte 0
// is read back from the page cache and hashed while the rest still arrives,
// so that at the end only the remainder is hashed. The file is moved onto the
// destination only after its digest matched; a failed or abandoned transfer
// leaves no scratch file.

#include "korvel_net/download/checksum.hpp"
#include "korvel_net/download/progress.hpp"
#include "korvel_net/download/request.hpp"
#include "korvel_net/error/net_error.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/io_error.hpp>
#include <korvel_common/runtime.hpp>
#include <vellaio/error.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace korvel_net::download {

// From this length on a transfer uses four parts, below it one.
inline constexpr std::uint64_t FOUR_PARTS_FROM = 16'777'216;
inline constexpr std::size_t PART_WRITE_BUFFER = 262'144;
inline constexpr std::chrono::seconds SPEED_WINDOW{10};
// Bytes a connection must deliver per window to keep it.
inline constexpr std::uint64_t SPEED_FLOOR = 655'360;
inline constexpr std::uint32_t MAX_FLOOR_RECONNECTS = 3;
// Connections a part may resume on after one broke off having delivered
// bytes; bounds the requests a server that keeps cutting can cause.
inline constexpr std::uint32_t MAX_RESUMES = 16;
inline constexpr std::chrono::milliseconds PART_REPORT_INTERVAL{200};
// The digest reads the scratch file back in blocks of this size.
inline constexpr std::size_t READ_BACK_BLOCK = 1'048'576;

struct PlannedPart {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(PlannedPart const&) const = default;
};

// 4 parts from FOUR_PARTS_FROM bytes, else 1; each ceil(total / parts) long,
// the last one cut at `total`; empty parts are left out.
std::vector<PlannedPart> plan_parts(std::uint64_t total);

// What a closing speed window means for its connection.
enum class WindowVerdict : std::uint8_t { Keep, Reconnect };
// Reconnect when the window brought fewer than SPEED_FLOOR bytes and the
// part has reconnects left; otherwise a new window starts on the same one.
WindowVerdict close_window(std::uint64_t window_bytes, std::uint32_t reconnects);

// Owns the duty to delete a scratch file: dropping it while armed sets the
// stop flag (so a pre-sizing job still running deletes what it creates) and
// deletes the file, ignoring failure. Disarmed once the file has been moved
// into place.
class ScratchGuard {
public:
    ScratchGuard(std::shared_ptr<std::atomic<bool>> stop, vellaio::Path scratch)
        : m_stop(std::move(stop)), m_scratch(std::move(scratch))
    {}
    ScratchGuard(ScratchGuard const&) = delete;
    ScratchGuard& operator=(ScratchGuard const&) = delete;
    ~ScratchGuard();

    void disarm() { m_scratch.reset(); }

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::optional<vellaio::Path> m_scratch;
};

// Blocking: creates (or truncates) the scratch file and sets its length to
// `total`; when `stop` is set by the time it has closed the file, deletes it.
std::expected<void, korvel_common::IoError> preallocate_scratch(vellaio::Path const& scratch, std::uint64_t total,
                                                                std::atomic<bool> const& stop);

// The multi-part branch of an attempt. `first` is the answer to the
// attempt's own request (2xx, no range, body unread); it becomes the body of
// the part that starts at byte 0. `total` is its declared length.
korvel_common::Task<NetResult<void>> download_in_parts(service::HttpService service, Events events, std::string url,
                                                       vellaio::Path dest, Checksum expected, std::uint64_t total,
                                                       DownloadProgress const* progress, http::Response first);

} // namespace korvel_net::download
