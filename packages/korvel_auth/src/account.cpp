#include "korvel_auth/account.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <sstream>

namespace korvel_auth {

std::string_view account_kind_name(AccountKind kind)
{
    return kind == AccountKind::Microsoft ? "microsoft" : "offline";
}

MinecraftAccount const* CredentialsStore::first() const
{
    return users.empty() ? nullptr : &users.begin()->second;
}

MinecraftAccount const* CredentialsStore::find(Uuid const& id) const
{
    auto found = users.find(id);
    return found == users.end() ? nullptr : &found->second;
}

std::string uuid_simple(Uuid const& id)
{
    std::string out;
    out.reserve(32);
    for (auto byte : id)
        out += fmt::format("{:02x}", byte);
    return out;
}

std::string uuid_text(Uuid const& id)
{
    auto simple = uuid_simple(id);
    return simple.substr(0, 8) + "-" + simple.substr(8, 4) + "-" + simple.substr(12, 4) + "-" + simple.substr(16, 4) +
           "-" + simple.substr(20);
}

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<Uuid> parse_uuid(std::string_view text)
{
    std::string digits;
    if (text.size() == 36) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool const dash_place = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash_place != (text[i] == '-'))
                return std::nullopt;
            if (!dash_place)
                digits.push_back(text[i]);
        }
    } else if (text.size() == 32) {
        digits = text;
    } else {
        return std::nullopt;
    }
    Uuid id{};
    for (std::size_t i = 0; i < 16; ++i) {
        int const high = hex_value(digits[2 * i]);
        int const low = hex_value(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        id.data[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return id;
}

std::string rfc3339(Timestamp time) { return date::format("%Y-%m-%dT%H:%M:%SZ", time); }

std::optional<Timestamp> parse_rfc3339(std::string_view text)
{
    // Written by us as UTC with a "Z"; an offset is accepted as well.
    std::istringstream in{std::string(text)};
    date::sys_time<std::chrono::seconds> parsed;
    if (text.ends_with('Z') || text.ends_with('z')) {
        in >> date::parse("%Y-%m-%dT%H:%M:%SZ", parsed);
    } else {
        std::chrono::minutes offset{};
        in >> date::parse("%Y-%m-%dT%H:%M:%S%Ez", parsed, offset);
    }
    if (in.fail())
        return std::nullopt;
    in.peek();
    if (!in.eof())
        return std::nullopt;
    return Timestamp(parsed);
}

namespace data {

bool is_expiring(MinecraftAccount const& account, Timestamp now) { return account.expires <= now + EXPIRY_MARGIN; }

} // namespace data

} // namespace korvel_auth
