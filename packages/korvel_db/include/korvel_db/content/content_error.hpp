#pragma once

// ContentError: the error of the content procedures that sit on the record
// layer (switching a cluster's file, recording a provider release,
// publishing a bundle archive). Its variants and texts are those of the
// package store's error, so the package store can carry each one over whole.

#include "korvel_db/sql_error.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/io_error.hpp>
#include <korvel_common/variant_access.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel_db::content {

class ContentError final : public korvel_common::Error, public korvel_common::VariantAccess<ContentError> {
public:
    // "cluster {} not found"
    struct ClusterNotFound {
        std::int64_t cluster_id;
    };
    // "artifact file missing at {}": the hash or path of the stored file.
    struct ArtifactMissing {
        std::string what;
    };
    // "Database execution failed: {}"
    struct Sql {
        SqlError error;
    };
    // A switch of shared content that stopped after the cluster's own row was
    // switched: which clusters hold the new state and which still hold the
    // old one (none when the group could not be listed). Shown as the
    // database failure that stopped it.
    struct GroupSwitchIncomplete {
        SqlError error;
        std::string hash;
        bool enabled;
        std::vector<std::int64_t> switched;
        std::optional<std::vector<std::int64_t>> not_switched;
    };
    // The error of a file operation, shown as its own text.
    struct File {
        std::shared_ptr<korvel_common::Error const> error;
    };
    // An operating-system I/O error, shown as its own text.
    struct StdIo {
        korvel_common::IoError error;
    };
    // "Could not resolve launcher data directory"
    struct Paths {};
    // "Unable to parse JSON: {}"
    struct Json {
        std::string message;
    };
    // "invalid content data: {}"
    struct InvalidData {
        std::string reason;
    };
    using Variant =
        std::variant<ClusterNotFound, ArtifactMissing, Sql, GroupSwitchIncomplete, File, StdIo, Paths, Json, InvalidData>;

    ContentError(SqlError error) : m_value(Sql{std::move(error)}) {}
    ContentError(korvel_common::IoError error) : m_value(StdIo{std::move(error)}) {}

    static ContentError cluster_not_found(std::int64_t cluster_id) { return ContentError(ClusterNotFound{cluster_id}); }
    static ContentError artifact_missing(std::string what) { return ContentError(ArtifactMissing{std::move(what)}); }
    static ContentError group_switch_incomplete(GroupSwitchIncomplete value) { return ContentError(std::move(value)); }
    template<typename E>
        requires std::derived_from<E, korvel_common::Error>
    static ContentError file(E error)
    {
        return ContentError(File{std::make_shared<E const>(std::move(error))});
    }
    static ContentError paths() { return ContentError(Paths{}); }
    static ContentError json(std::string message) { return ContentError(Json{std::move(message)}); }
    static ContentError invalid_data(std::string reason) { return ContentError(InvalidData{std::move(reason)}); }

    Variant const& value() const { return m_value; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    explicit ContentError(Variant value) : m_value(std::move(value)) {}
    Variant m_value;
};

} // namespace korvel_db::content
