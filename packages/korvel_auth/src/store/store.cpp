#include "korvel_auth/store.hpp"

#include "private_file.hpp"

#include <korvel_common/log.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace korvel_auth::store {

using korvel_common::log::Level;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view TARGET = "korvel_auth::store";
constexpr int FORMAT_VERSION = 1;

std::expected<std::string, std::string> text_member(nlohmann::json const& object, char const* name)
{
    auto found = object.find(name);
    if (found == object.end())
        return std::unexpected(fmt::format("missing field `{}`", name));
    if (!found->is_string())
        return std::unexpected(fmt::format("field `{}` is not a string", name));
    return found->get<std::string>();
}

std::expected<MinecraftAccount, std::string> read_account(std::string const& key, nlohmann::json const& value,
                                                          TokenSealer const& sealer, bool& unopened)
{
    if (!value.is_object())
        return std::unexpected("account " + key + " is not an object");
    MinecraftAccount account;
    auto id_text = text_member(value, "id");
    if (!id_text)
        return std::unexpected(id_text.error());
    auto id = parse_uuid(*id_text);
    if (!id || id_text->size() != 36 || uuid_text(*id) != *id_text || *id_text != key)
        return std::unexpected("account id " + key + " is not the hyphenated UUID of its entry");
    account.id = *id;
    auto username = text_member(value, "username");
    if (!username)
        return std::unexpected(username.error());
    account.username = std::move(*username);
    auto kind = text_member(value, "type");
    if (!kind)
        return std::unexpected(kind.error());
    if (*kind == "microsoft")
        account.kind = AccountKind::Microsoft;
    else if (*kind == "offline")
        account.kind = AccountKind::Offline;
    else
        return std::unexpected("unknown account type " + *kind);
    auto expires_text = text_member(value, "expires");
    if (!expires_text)
        return std::unexpected(expires_text.error());
    auto expires = parse_rfc3339(*expires_text);
    if (!expires)
        return std::unexpected("expires " + *expires_text + " is not an RFC 3339 time");
    account.expires = *expires;
    auto signed_out = value.find("signed_out");
    if (signed_out == value.end() || !signed_out->is_boolean())
        return std::unexpected(std::string("field `signed_out` is missing or not a boolean"));
    account.signed_out = signed_out->get<bool>();
    auto access = text_member(value, "access_token");
    auto refresh = text_member(value, "refresh_token");
    if (!access)
        return std::unexpected(access.error());
    if (!refresh)
        return std::unexpected(refresh.error());
    auto opened_access = sealer.open(*access);
    auto opened_refresh = sealer.open(*refresh);
    if (opened_access && opened_refresh) {
        account.access_token = std::move(*opened_access);
        account.refresh_token = std::move(*opened_refresh);
    } else {
        // Sealed with a key we no longer have: the user signs in again.
        unopened = true;
        account.access_token.clear();
        account.refresh_token.clear();
        if (account.kind == AccountKind::Microsoft)
            account.signed_out = true;
    }
    return account;
}

} // namespace

std::string to_json(CredentialsStore const& store, TokenSealer const& sealer)
{
    std::vector<MinecraftAccount const*> accounts;
    accounts.reserve(store.users.size());
    for (auto const& [id, account] : store.users)
        accounts.push_back(&account);
    std::sort(accounts.begin(), accounts.end(),
              [](auto const* a, auto const* b) { return uuid_text(a->id) < uuid_text(b->id); });

    ordered_json users = ordered_json::object();
    for (auto const* account : accounts) {
        ordered_json entry;
        entry["id"] = uuid_text(account->id);
        entry["username"] = account->username;
        entry["type"] = std::string(account_kind_name(account->kind));
        entry["access_token"] = sealer.seal(account->access_token);
        entry["refresh_token"] = sealer.seal(account->refresh_token);
        entry["expires"] = rfc3339(account->expires);
        entry["signed_out"] = account->signed_out;
        users[uuid_text(account->id)] = std::move(entry);
    }
    ordered_json document;
    document["version"] = FORMAT_VERSION;
    document["token_key"] = sealer.home_name();
    document["default_user"] = store.default_user ? ordered_json(uuid_text(*store.default_user)) : ordered_json();
    document["users"] = std::move(users);
    return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::expected<Parsed, std::string> from_json(std::string_view text, TokenSealer const& sealer)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (nlohmann::json::exception const& error) {
        return std::unexpected(std::string(error.what()));
    }
    if (!document.is_object())
        return std::unexpected(std::string("the document is not an object"));
    auto version = document.find("version");
    if (version == document.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != FORMAT_VERSION)
        return std::unexpected(std::string("unsupported auth file version"));
    Parsed parsed;
    auto users = document.find("users");
    if (users == document.end() || !users->is_object())
        return std::unexpected(std::string("field `users` is missing or not an object"));
    for (auto const& [key, value] : users->items()) {
        bool unopened = false;
        auto account = read_account(key, value, sealer, unopened);
        if (!account)
            return std::unexpected(account.error());
        if (unopened)
            ++parsed.unopened;
        parsed.store.users.emplace(account->id, std::move(*account));
    }
    auto default_user = document.find("default_user");
    if (default_user != document.end() && !default_user->is_null()) {
        if (!default_user->is_string())
            return std::unexpected(std::string("field `default_user` is not a string"));
        auto id = parse_uuid(default_user->get<std::string>());
        if (!id)
            return std::unexpected(std::string("field `default_user` is not a UUID"));
        parsed.store.default_user = *id;
    }
    return parsed;
}

Task<AuthResult<CredentialsStore>> load(std::optional<Path> auth_file, TokenSealer sealer)
{
    KORVEL_SPAN(Level::Debug, TARGET, "load");
    if (!auth_file)
        co_return std::unexpected(AuthError(AuthError::Paths{}));
    auto work = [path = *auth_file, sealer = std::move(sealer)]() -> AuthResult<CredentialsStore> {
        auto contents = detail::read_private_file(path, AUTH_FILE_LIMIT);
        std::string failure;
        if (!contents) {
            failure = contents.error().display();
        } else if (!*contents) {
            return CredentialsStore{};
        } else {
            auto parsed = from_json(**contents, sealer);
            if (parsed) {
                if (parsed->unopened > 0)
                    KORVEL_WARN(TARGET, "stored sign-in tokens could not be opened; those accounts must sign in again",
                                {"accounts", std::to_string(parsed->unopened)});
                return std::move(parsed->store);
            }
            failure = parsed.error();
        }
        KORVEL_WARN(TARGET, fmt::format("failed to read auth file: {}", failure));
        // Kept aside rather than overwritten by the next save.
        auto aside = Path(path).concat(".corrupt");
        std::error_code ec;
        std::filesystem::rename(path, aside, ec);
        return CredentialsStore{};
    };
    auto result = co_await korvel_common::run_blocking(std::move(work));
    if (!result)
        co_return std::unexpected(AuthError(vellaio::VellaIOError(std::move(result).error())));
    co_return std::move(*result);
}

Task<AuthResult<void>> save(std::optional<Path> auth_file, CredentialsStore store, TokenSealer sealer)
{
    KORVEL_SPAN(Level::Debug, TARGET, "save");
    if (!auth_file)
        co_return std::unexpected(AuthError(AuthError::Paths{}));
    auto work = [path = *auth_file, text = to_json(store, sealer)]() { return detail::write_private_file(path, text); };
    auto result = co_await korvel_common::run_blocking(std::move(work));
    if (!result)
        co_return std::unexpected(AuthError(vellaio::VellaIOError(std::move(result).error())));
    if (!*result)
        co_return std::unexpected(AuthError(std::move(*result).error()));
    co_return AuthResult<void>{};
}

} // namespace korvel_auth::store
