#include "korvel_net/http/request.hpp"

#include <algorithm>

namespace korvel_net::http {

namespace {

bool is_token_char(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~': return true;
    default: return false;
    }
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

bool is_valid_header_name(std::string_view name)
{
    return !name.empty() && std::ranges::all_of(name, [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

bool is_valid_header_value(std::string_view value)
{
    return std::ranges::all_of(value, [](char c) {
        auto const b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b != 0x7F);
    });
}

void HeaderMap::set(std::string_view name, std::string value)
{
    std::string key = lower(name);
    auto first = std::ranges::find_if(m_fields, [&](Field const& f) { return f.first == key; });
    if (first == m_fields.end()) {
        m_fields.emplace_back(std::move(key), std::move(value));
        return;
    }
    first->second = std::move(value);
    std::erase_if(m_fields, [&, kept = &*first](Field const& f) { return &f != kept && f.first == key; });
}

void HeaderMap::append(std::string_view name, std::string value) { m_fields.emplace_back(lower(name), std::move(value)); }

void HeaderMap::remove(std::string_view name)
{
    std::string key = lower(name);
    std::erase_if(m_fields, [&](Field const& f) { return f.first == key; });
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const
{
    std::string key = lower(name);
    for (auto const& [field, value] : m_fields)
        if (field == key)
            return std::string_view(value);
    return std::nullopt;
}

std::optional<Request> Request::try_clone() const
{
    if (has_stream_body())
        return std::nullopt;
    return Request(*this);
}

} // namespace korvel_net::http
