#include "korvel_core/sharing/records.hpp"

#include "decoders.hpp"

namespace sharing = korvel_core::sharing;
using korvel_net::json::DecodeError;
using korvel_net::json::Reader;
using korvel_net::json::Value;

namespace korvel_net::json {

template<>
struct Decoder<sharing::ShareMeta> {
    static std::string type_name() { return "ShareMeta"; }
    static std::expected<sharing::ShareMeta, DecodeError> read(Reader const& reader, Value const& value)
    {
        using M = sharing::ShareMeta;
        return read_record<M>(reader, value, "ShareMeta", required("format", &M::format), required("name", &M::name),
                              required("mc_version", &M::mc_version), required("mc_loader", &M::mc_loader),
                              required("kind", &M::kind), required("size", &M::size), required("sha512", &M::sha512),
                              optional("created_at", &M::created_at));
    }
};

template<>
struct Decoder<sharing::ContentEntry> {
    static std::string type_name() { return "ContentEntry"; }
    static std::expected<sharing::ContentEntry, DecodeError> read(Reader const& reader, Value const& value)
    {
        using C = sharing::ContentEntry;
        return read_record<C>(reader, value, "ContentEntry", required("path", &C::path), defaulted("size", &C::size),
                              defaulted("hash", &C::hash), optional("source", &C::source));
    }
};

template<>
struct Decoder<sharing::ShareContents> {
    static std::string type_name() { return "ShareContents"; }
    static std::expected<sharing::ShareContents, DecodeError> read(Reader const& reader, Value const& value)
    {
        using S = sharing::ShareContents;
        return read_record<S>(reader, value, "ShareContents", defaulted("files", &S::files),
                              defaulted("settings", &S::settings), defaulted("bundles", &S::bundles),
                              defaulted("truncated", &S::truncated));
    }
};

template<>
struct Decoder<sharing::RemoteRecord> {
    static std::string type_name() { return "RemoteRecord"; }
    static std::expected<sharing::RemoteRecord, DecodeError> read(Reader const& reader, Value const& value)
    {
        using R = sharing::RemoteRecord;
        auto record = read_record<R>(reader, value, "RemoteRecord", required("id", &R::id),
                                     defaulted("revision", &R::revision), required("meta", &R::meta),
                                     optional("contents", &R::contents), defaulted("role", &R::role),
                                     optional("expires_at", &R::expires_at), defaulted("deleted", &R::deleted),
                                     optional("download_url", &R::download_url));
        // `id` is required and not nullable: present but empty means it was null.
        if (record && !record->id)
            return std::unexpected(invalid_type(Value(nullptr), "a string"));
        return record;
    }
};

template<>
struct Decoder<sharing::LocalRecord> {
    static std::string type_name() { return "LocalRecord"; }
    static std::expected<sharing::LocalRecord, DecodeError> read(Reader const& reader, Value const& value)
    {
        using L = sharing::LocalRecord;
        return read_record<L>(reader, value, "LocalRecord", required("meta", &L::meta),
                              required("token_sha1", &L::token_sha1), defaulted("revision", &L::revision));
    }
};

template<>
struct Decoder<sharing::ErrorBody> {
    static std::string type_name() { return "ErrorBody"; }
    static std::expected<sharing::ErrorBody, DecodeError> read(Reader const& reader, Value const& value)
    {
        using E = sharing::ErrorBody;
        return read_record<E>(reader, value, "ErrorBody", defaulted("error", &E::error),
                              defaulted("message", &E::message), optional("revision", &E::revision));
    }
};

} // namespace korvel_net::json

namespace korvel_core::sharing {

ShareInfo ShareInfo::from_remote(RemoteRecord record)
{
    ShareInfo info;
    info.meta = std::move(record.meta);
    info.contents = std::move(record.contents);
    info.revision = record.revision;
    info.role = record.role;
    info.expires_at = record.expires_at;
    return info;
}

ShareInfo ShareInfo::from_local(LocalRecord record)
{
    // The local store knows no listing and no expiry; every reader is a viewer.
    ShareInfo info;
    info.meta = std::move(record.meta);
    info.revision = record.revision;
    return info;
}

std::expected<RemoteRecord, DecodeError> read_remote_record(std::string_view text) { return korvel_net::json::decode<RemoteRecord>(text); }
std::expected<LocalRecord, DecodeError> read_local_record(std::string_view text) { return korvel_net::json::decode<LocalRecord>(text); }
std::expected<ErrorBody, DecodeError> read_error_body(std::string_view text) { return korvel_net::json::decode<ErrorBody>(text); }
std::expected<ShareMeta, DecodeError> read_share_meta(std::string_view text) { return korvel_net::json::decode<ShareMeta>(text); }

} // namespace korvel_core::sharing
