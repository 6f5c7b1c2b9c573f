#include "korvel_auth/error.hpp"

namespace korvel_auth {

using korvel_common::debug_quote;

std::string AuthError::display() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, LoginCancelled>)
                return "sign-in was cancelled";
            else if constexpr (std::is_same_v<V, DuplicateUsername>)
                return "account already exists for username " + v.username;
            else if constexpr (std::is_same_v<V, Request>)
                return v.error.display();
            else if constexpr (std::is_same_v<V, SessionExpired>)
                return "Your Microsoft sign-in for " + v.username +
                       " has expired. Sign in to it again in Settings > Accounts.";
            else if constexpr (std::is_same_v<V, Io>)
                return v.error.display();
            else if constexpr (std::is_same_v<V, OfflineRequiresMicrosoft>)
                return "offline mode requires at least one Microsoft account to be signed in";
            else if constexpr (std::is_same_v<V, InvalidOfflineUsername>)
                return "invalid offline username: " + v.reason;
            else if constexpr (std::is_same_v<V, AccountNotFound>)
                return "account " + uuid_text(v.id) + " is not registered";
            else if constexpr (std::is_same_v<V, Minecraft>)
                return v.error.display();
            else
                return std::string(DATA_DIR_UNAVAILABLE);
        },
        m_value);
}

std::string AuthError::debug() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, LoginCancelled>)
                return "LoginCancelled";
            else if constexpr (std::is_same_v<V, DuplicateUsername>)
                return fmt::format("DuplicateUsername({})", debug_quote(v.username));
            else if constexpr (std::is_same_v<V, Request>)
                return fmt::format("Request({})", v.error.debug());
            else if constexpr (std::is_same_v<V, SessionExpired>)
                return fmt::format("SessionExpired({})", debug_quote(v.username));
            else if constexpr (std::is_same_v<V, Io>)
                return fmt::format("Io({})", v.error.debug());
            else if constexpr (std::is_same_v<V, OfflineRequiresMicrosoft>)
                return "OfflineRequiresMicrosoft";
            else if constexpr (std::is_same_v<V, InvalidOfflineUsername>)
                return fmt::format("InvalidOfflineUsername({})", debug_quote(v.reason));
            else if constexpr (std::is_same_v<V, AccountNotFound>)
                return fmt::format("AccountNotFound({})", uuid_text(v.id));
            else if constexpr (std::is_same_v<V, Minecraft>)
                return fmt::format("Minecraft({})", v.error.debug());
            else
                return "Paths";
        },
        m_value);
}

korvel_common::Error const* AuthError::cause() const
{
    if (auto const* v = as<Minecraft>())
        return v->error.cause();
    if (auto const* v = as<Io>())
        return v->error.cause();
    if (auto const* v = as<Request>())
        return v->error.cause();
    return nullptr;
}

namespace msa {

bool is_transient_error(AuthError const& error)
{
    auto const* minecraft = error.as<AuthError::Minecraft>();
    return minecraft != nullptr && minecraft->error.is_transient();
}

} // namespace msa

} // namespace korvel_auth
