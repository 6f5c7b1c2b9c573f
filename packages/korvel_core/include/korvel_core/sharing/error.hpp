#pragma once

// SharingError: why an operation of instance sharing failed, with the text the
// user reads for it. Inside the core it travels as the CoreError variant
// SharingError (`to_core_error`), which shows the same text.

#include "korvel_core/error.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/variant_access.hpp>
#include <vellaio/error.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

namespace korvel_core::sharing {

class SharingError final : public korvel_common::Error, public korvel_common::VariantAccess<SharingError> {
public:
    // Codes are carried in their stored form (8 symbols) and shown in their
    // display form (ABCD-EFGH).
    struct InvalidCode {};
    struct NotFound {
        std::string code;
    };
    struct Gone {
        std::string code;
    };
    struct TooLarge {
        std::uint64_t size;
        std::uint64_t limit;
    };
    struct Forbidden {
        std::string code;
    };
    struct Outdated {
        std::string code;
    };
    struct Refused {
        std::string text;
    };
    struct Corrupt {
        std::string text;
    };
    struct Unavailable {
        std::string text;
    };
    struct SecretFound {
        std::string text;
    };
    struct Busy {
        std::uint64_t seconds;
    };
    struct Incomplete {
        std::vector<std::string> files;
    };
    struct Io {
        vellaio::VellaIOError error;
    };
    // A sharing document that could not be read or written: the JSON error's text.
    struct Json {
        std::string message;
    };
    using Variant = std::variant<InvalidCode, NotFound, Gone, TooLarge, Forbidden, Outdated, Refused, Corrupt,
                                 Unavailable, SecretFound, Busy, Incomplete, Io, Json>;

    template<typename V>
        requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::decay_t<V>, SharingError>)
    SharingError(V&& value) : m_value(std::forward<V>(value))
    {}
    SharingError(vellaio::VellaIOError error) : m_value(Io{std::move(error)}) {}

    static SharingError corrupt(std::string text) { return SharingError(Corrupt{std::move(text)}); }
    static SharingError unavailable(std::string text) { return SharingError(Unavailable{std::move(text)}); }

    Variant const& value() const { return m_value; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    Variant m_value;
};

template<typename T>
using SharingResult = std::expected<T, SharingError>;

// The core error of a sharing failure: the SharingError variant, same text.
CoreError to_core_error(SharingError error);

// The display form of a stored code: "ABCDEFGH" shows as "ABCD-EFGH".
std::string display_code(std::string const& stored);

} // namespace korvel_core::sharing
