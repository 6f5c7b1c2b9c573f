#pragma once

// The strict-reader decoders that several sharing records share: the
// loader, cluster kind and role enumerations by their exact texts, share
// codes ("not a share code") and RFC 3339 timestamps kept in UTC.

#include "korvel_core/sharing/records.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace korvel_core::sharing::decoding {

using korvel_net::json::DecodeError;
using korvel_net::json::Value;

template<typename E, std::size_t N>
using VariantTable = std::array<std::pair<std::string_view, E>, N>;

// An enumeration read from its exact text; anything else is the unknown-variant error.
template<typename E, std::size_t N>
std::expected<E, DecodeError> read_variant(Value const& value, VariantTable<E, N> const& table)
{
    if (!value.is_string())
        return std::unexpected(korvel_net::json::invalid_type(value, "a string"));
    auto const& text = value.get_ref<std::string const&>();
    std::string expected;
    for (auto const& [name, variant] : table) {
        if (name == text)
            return variant;
        expected += expected.empty() ? "" : ", ";
        expected += fmt::format("`{}`", name);
    }
    return std::unexpected(DecodeError(fmt::format("unknown variant `{}`, expected one of {}", text, expected)));
}

inline constexpr VariantTable<korvel_common::GameLoader, 6> LOADERS{{
    {"minecraft", korvel_common::GameLoader::Vanilla},
    {"Forge", korvel_common::GameLoader::Forge},
    {"NeoForge", korvel_common::GameLoader::NeoForge},
    {"Quilt", korvel_common::GameLoader::Quilt},
    {"Fabric", korvel_common::GameLoader::Fabric},
    {"Ornithe", korvel_common::GameLoader::Ornithe},
}};

inline constexpr VariantTable<korvel_db::ClusterKind, 3> KINDS{{
    {"kor_vel", korvel_db::ClusterKind::Korvel},
    {"vanilla", korvel_db::ClusterKind::Vanilla},
    {"modded", korvel_db::ClusterKind::Modded},
}};

inline constexpr VariantTable<ShareRole, 3> ROLES{{
    {"owner", ShareRole::Owner},
    {"collaborator", ShareRole::Collaborator},
    {"viewer", ShareRole::Viewer},
}};

} // namespace korvel_core::sharing::decoding

namespace korvel_net::json {

template<>
struct Decoder<korvel_common::GameLoader> {
    static std::string type_name() { return "GameLoader"; }
    static std::expected<korvel_common::GameLoader, DecodeError> read(Reader const&, Value const& value)
    {
        return korvel_core::sharing::decoding::read_variant(value, korvel_core::sharing::decoding::LOADERS);
    }
};

template<>
struct Decoder<korvel_db::ClusterKind> {
    static std::string type_name() { return "ClusterKind"; }
    static std::expected<korvel_db::ClusterKind, DecodeError> read(Reader const&, Value const& value)
    {
        return korvel_core::sharing::decoding::read_variant(value, korvel_core::sharing::decoding::KINDS);
    }
};

template<>
struct Decoder<korvel_core::sharing::ShareRole> {
    static std::string type_name() { return "ShareRole"; }
    static std::expected<korvel_core::sharing::ShareRole, DecodeError> read(Reader const&, Value const& value)
    {
        return korvel_core::sharing::decoding::read_variant(value, korvel_core::sharing::decoding::ROLES);
    }
};

template<>
struct Decoder<korvel_core::sharing::ShareCode> {
    static std::string type_name() { return "ShareCode"; }
    static std::expected<korvel_core::sharing::ShareCode, DecodeError> read(Reader const&, Value const& value)
    {
        if (!value.is_string())
            return std::unexpected(invalid_type(value, "a string"));
        auto code = korvel_core::sharing::ShareCode::parse(value.get_ref<std::string const&>());
        if (!code)
            return std::unexpected(DecodeError("not a share code"));
        return std::move(*code);
    }
};

template<>
struct Decoder<korvel_core::sharing::UtcTime> {
    static std::string type_name() { return "DateTime"; }
    static std::expected<korvel_core::sharing::UtcTime, DecodeError> read(Reader const&, Value const& value)
    {
        static constexpr std::string_view expected = "an RFC 3339 formatted date and time string";
        if (!value.is_string())
            return std::unexpected(invalid_type(value, expected));
        auto time = korvel_db::time_text::parse(value.get_ref<std::string const&>());
        if (!time)
            return std::unexpected(invalid_value(value, expected));
        return *time;
    }
};

} // namespace korvel_net::json
