#pragma once

// The Java runtime installer's downloads: a vendor's runtime archive, or the
// files of the game vendor's runtime manifest sixteen at a time. Neither
// asks whether the destination already holds the file: an install always
// downloads again. A runtime is never installed unverified: an archive
// without a usable checksum is refused before anything is fetched.

#include "korvel_net/download/checksum.hpp"
#include "korvel_net/download/game_file.hpp"
#include "korvel_net/download/progress.hpp"
#include "korvel_net/error/net_error.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/runtime.hpp>
#include <vellaio/error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel_net::download {

inline constexpr std::size_t RUNTIME_FILES_AT_ONCE = 16;
// The stage a runtime archive's progress entry moves to once it is on disk.
inline constexpr std::uint8_t STAGE_UNPACK = 2;

// A vendor's runtime archive as the catalogue describes it.
struct JavaArchive {
    std::string download_url;
    // The archive's file name; made safe as one path below the Java folder.
    std::string name;
    // The first number is the major version.
    std::vector<std::uint32_t> java_version;
    // The vendor's display name ("Temurin", "Zulu"…).
    std::string vendor;
    std::optional<Checksum> checksum;
    std::optional<std::uint64_t> size;
};

// One file of a runtime manifest; `path` is already normalised by the
// installer so that it stays inside the runtime folder.
struct RuntimeFileJob {
    std::string path;
    std::string sha1;
    std::string url;
    std::uint64_t size = 0;
};

// The error of the runtime downloads: a failed download (the installer's
// Request variant) or an archive refused for want of a usable checksum.
class RuntimeDownloadError final : public korvel_common::Error {
public:
    struct Unverified {
        std::string vendor;
        std::uint32_t major = 0;
    };

    RuntimeDownloadError(NetError error) : m_value(std::move(error)) {}
    RuntimeDownloadError(Unverified refused) : m_value(std::move(refused)) {}

    NetError const* request() const { return std::get_if<NetError>(&m_value); }
    Unverified const* unverified() const { return std::get_if<Unverified>(&m_value); }

    // A failed download shows its own text; a refusal shows
    // "{vendor} {major} was not installed: the vendor published no usable checksum".
    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    std::variant<NetError, Unverified> m_value;
};

// Downloads the archive into `java_dir` joined with its made-safe name and
// returns that path. With a parent, a child entry "{vendor} {major}" (kind
// Java, total the archive's size) receives the progress and moves to stage 2
// once the archive is on disk; without one, progress goes out as events
// "Installing {vendor} {major}" / "Installed {vendor} {major}". An archive
// without a well-formed checksum is refused (and logged) before any request.
korvel_common::Task<std::expected<vellaio::Path, RuntimeDownloadError>> download_java_archive(
    service::HttpService service, Events events, vellaio::Path java_dir, JavaArchive archive,
    ProgressStarter* parent);

// Downloads every job into `runtime_dir` with its SHA-1 and size, at most 16
// at a time, started in order. With a parent, a child entry `title` (kind
// Java, total the sum of the sizes) moves by each finished file's size. The
// first failure ends the run: downloads in flight are abandoned, no further
// one starts, and that failure is returned; finished files stay.
korvel_common::Task<NetResult<void>> download_runtime_files(service::HttpService service, Events events,
                                                            vellaio::Path runtime_dir,
                                                            std::vector<RuntimeFileJob> jobs,
                                                            ProgressStarter* parent, std::string title);

} // namespace korvel_net::download
