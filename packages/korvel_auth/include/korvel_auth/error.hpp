#pragma once

// AuthError: the account service's error. Its texts reach the accounts page
// and the sign-in dialog unchanged; a sign-in failure is carried whole as
// `Minecraft`, showing the MsaError's text and offering its cause.

#include "korvel_auth/account.hpp"
#include "korvel_auth/msa/error.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/variant_access.hpp>
#include <korvel_net/error/net_error.hpp>
#include <vellaio/error.hpp>

#include <expected>
#include <string>
#include <variant>

namespace korvel_auth {

// The text of `Paths`.
inline constexpr std::string_view DATA_DIR_UNAVAILABLE = "Could not resolve launcher data directory";

class AuthError final : public korvel_common::Error, public korvel_common::VariantAccess<AuthError> {
public:
    struct LoginCancelled {};
    struct DuplicateUsername {
        std::string username;
    };
    struct Request {
        korvel_net::NetError error;
    };
    struct SessionExpired {
        std::string username;
    };
    struct Io {
        vellaio::VellaIOError error;
    };
    struct OfflineRequiresMicrosoft {};
    struct InvalidOfflineUsername {
        std::string reason;
    };
    struct AccountNotFound {
        Uuid id;
    };
    struct Minecraft {
        msa::MsaError error;
    };
    struct Paths {};

    using Variant = std::variant<LoginCancelled, DuplicateUsername, Request, SessionExpired, Io,
                                 OfflineRequiresMicrosoft, InvalidOfflineUsername, AccountNotFound, Minecraft, Paths>;

    template<typename V>
        requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::decay_t<V>, AuthError>)
    AuthError(V&& value) : m_value(std::forward<V>(value))
    {}
    // Lower errors wrap whole.
    AuthError(msa::MsaError error) : m_value(Minecraft{std::move(error)}) {}
    AuthError(vellaio::VellaIOError error) : m_value(Io{std::move(error)}) {}
    AuthError(korvel_net::NetError error) : m_value(Request{std::move(error)}) {}

    Variant const& value() const { return m_value; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    Variant m_value;
};

template<typename T>
using AuthResult = std::expected<T, AuthError>;

namespace msa {

// True only for `Minecraft` holding a RequestError whose HTTP failure is,
// along its chain of causes, a failure to connect or a time-out.
bool is_transient_error(AuthError const& error);

} // namespace msa

} // namespace korvel_auth
