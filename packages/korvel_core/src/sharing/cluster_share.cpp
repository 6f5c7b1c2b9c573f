#include "korvel_core/sharing/cluster_share.hpp"

#include "decoders.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_db/content/content_error.hpp>
#include <vellaio/archive/entry_reads.hpp>
#include <vellaio/archive/zip_reader.hpp>

#include <fmt/format.h>

namespace sharing = korvel_core::sharing;
using korvel_net::json::DecodeError;
using korvel_net::json::Reader;
using korvel_net::json::Value;

namespace korvel_net::json {

template<>
struct Decoder<sharing::SharedJava> {
    static std::string type_name() { return "SharedJava"; }
    static std::expected<sharing::SharedJava, DecodeError> read(Reader const& reader, Value const& value)
    {
        using J = sharing::SharedJava;
        return read_record<J>(reader, value, "SharedJava", required("major", &J::major), optional("vendor", &J::vendor));
    }
};

template<>
struct Decoder<sharing::SharedModpack> {
    static std::string type_name() { return "SharedModpack"; }
    static std::expected<sharing::SharedModpack, DecodeError> read(Reader const& reader, Value const& value)
    {
        using M = sharing::SharedModpack;
        auto modpack = read_record<M>(reader, value, "SharedModpack", required("provider", &M::provider),
                                      required("project_id", &M::project_id), required("version_id", &M::version_id));
        if (modpack && modpack->provider != "Modrinth" && modpack->provider != "CurseForge" && modpack->provider != "Local")
            return std::unexpected(DecodeError(fmt::format(
                "unknown variant `{}`, expected one of `Modrinth`, `CurseForge`, `Local`", modpack->provider)));
        return modpack;
    }
};

template<>
struct Decoder<sharing::SharedBundleChoice> {
    static std::string type_name() { return "SharedBundleChoice"; }
    static std::expected<sharing::SharedBundleChoice, DecodeError> read(Reader const& reader, Value const& value)
    {
        using B = sharing::SharedBundleChoice;
        return read_record<B>(reader, value, "SharedBundleChoice", required("name", &B::name),
                              required("accepted", &B::accepted));
    }
};

template<>
struct Decoder<sharing::SharedOverride> {
    static std::string type_name() { return "SharedOverride"; }
    static std::expected<sharing::SharedOverride, DecodeError> read(Reader const& reader, Value const& value)
    {
        using O = sharing::SharedOverride;
        return read_record<O>(reader, value, "SharedOverride", required("bundle", &O::bundle),
                              required("package_id", &O::package_id), required("state", &O::state));
    }
};

template<>
struct Decoder<sharing::SharedDownload> {
    static std::string type_name() { return "SharedDownload"; }
    static std::expected<sharing::SharedDownload, DecodeError> read(Reader const& reader, Value const& value)
    {
        using D = sharing::SharedDownload;
        return read_record<D>(reader, value, "SharedDownload", required("path", &D::path), required("sha1", &D::sha1),
                              required("size", &D::size), required("url", &D::url));
    }
};

template<>
struct Decoder<sharing::SharedSession> {
    static std::string type_name() { return "SharedSession"; }
    static std::expected<sharing::SharedSession, DecodeError> read(Reader const& reader, Value const& value)
    {
        using S = sharing::SharedSession;
        return read_record<S>(reader, value, "SharedSession", required("started_at", &S::started_at),
                              required("ended_at", &S::ended_at), optional("exit_code", &S::exit_code),
                              required("ram_allocated_mb", &S::ram_allocated_mb),
                              required("mods_enabled", &S::mods_enabled), optional("java_vendor", &S::java_vendor),
                              optional("java_version", &S::java_version));
    }
};

template<>
struct Decoder<sharing::SharedPlaytime> {
    static std::string type_name() { return "SharedPlaytime"; }
    static std::expected<sharing::SharedPlaytime, DecodeError> read(Reader const& reader, Value const& value)
    {
        using P = sharing::SharedPlaytime;
        return read_record<P>(reader, value, "SharedPlaytime", required("played_secs", &P::played_secs),
                              optional("last_played", &P::last_played), defaulted("sessions", &P::sessions));
    }
};

template<>
struct Decoder<sharing::ClusterShare> {
    static std::string type_name() { return "ClusterShare"; }
    static std::expected<sharing::ClusterShare, DecodeError> read(Reader const& reader, Value const& value)
    {
        using C = sharing::ClusterShare;
        return read_record<C>(
            reader, value, "ClusterShare", required("format", &C::format), required("name", &C::name),
            optional("description", &C::description), defaulted("tags", &C::tags), required("kind", &C::kind),
            required("mc_version", &C::mc_version), required("mc_loader", &C::mc_loader),
            optional("mc_loader_version", &C::mc_loader_version), defaulted("dedicated_dir", &C::dedicated_dir),
            optional("java", &C::java), optional("modpack", &C::modpack), defaulted("bundles", &C::bundles),
            defaulted("overrides", &C::overrides), defaulted("disabled", &C::disabled),
            defaulted("downloads", &C::downloads), optional("icon", &C::icon), defaulted("settings", &C::settings),
            defaulted("left_out_settings", &C::left_out_settings), optional("playtime", &C::playtime));
    }
};

} // namespace korvel_net::json

namespace korvel_core::sharing {

namespace archive = vellaio::archive;
using korvel_db::content::ContentError;

namespace {

CoreError content_error(ContentError error)
{
    return CoreError::carrying(CoreError::Kind::ContentError, std::make_shared<ContentError const>(std::move(error)));
}

// The entry's bytes, none without one: the first entry of that exact name.
std::expected<std::optional<archive::Bytes>, ContentError> read_entry(std::filesystem::path const& path)
{
    auto stream = archive::ZipStream::open_file(path);
    if (!stream)
        return std::unexpected(ContentError(std::move(stream).error()));
    auto reader = archive::ZipReader::open(std::move(*stream));
    if (!reader)
        return std::unexpected(ContentError::file(std::move(reader).error()));
    auto const& entries = reader->entries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].name != CLUSTER_SHARE_ENTRY)
            continue;
        // One byte past the limit tells an entry that is too large.
        auto bytes = archive::read_entry_bounded(*reader, index, archive::ENTRY_BYTE_LIMIT + 1);
        if (!bytes)
            return std::unexpected(ContentError::file(std::move(bytes).error()));
        if (bytes->size() > archive::ENTRY_BYTE_LIMIT) {
            auto too_large = korvel_common::IoError::with_message(
                korvel_common::IoErrorKind::InvalidData,
                fmt::format("'{}' is over the {} byte limit", CLUSTER_SHARE_ENTRY, archive::ENTRY_BYTE_LIMIT));
            return std::unexpected(ContentError::file(vellaio::VellaIOError(std::move(too_large))));
        }
        return std::optional<archive::Bytes>(std::move(*bytes));
    }
    return std::optional<archive::Bytes>();
}

} // namespace

std::expected<ClusterShare, DecodeError> ClusterShare::from_json(std::string_view text)
{
    // The JSON parser would skip a byte-order mark; the file's form has none.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(DecodeError("expected value at line 1 column 1"));
    return korvel_net::json::decode<ClusterShare>(text);
}

korvel_common::Task<CoreResult<std::optional<ClusterShare>>> read_cluster_share(std::filesystem::path archive_path)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_core::sharing", "read_cluster_share",
                {"path", korvel_common::paths::display(archive_path)});
    auto read = [path = archive_path] { return read_entry(path); };
    auto outcome = co_await korvel_common::run_blocking(std::move(read));
    if (!outcome)
        co_return std::unexpected(content_error(ContentError(std::move(outcome).error())));
    if (!*outcome)
        co_return std::unexpected(content_error(std::move(*outcome).error()));
    auto bytes = std::move(**outcome);
    if (!bytes)
        co_return std::optional<ClusterShare>();

    std::string_view const text(reinterpret_cast<char const*>(bytes->data()), bytes->size());
    auto share = ClusterShare::from_json(text);
    if (!share)
        co_return std::unexpected(content_error(ContentError::json(share.error().display())));
    if (share->format > MAX_CLUSTER_SHARE_FORMAT)
        co_return std::unexpected(content_error(ContentError::invalid_data(fmt::format(
            "This instance was exported by a newer Korvel (format {}). Update Korvel to import it.", share->format))));
    co_return std::move(*share);
}

} // namespace korvel_core::sharing
