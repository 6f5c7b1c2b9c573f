#include "vellaio/file/scratch_name.hpp"

#include <limits>

namespace vellaio::file {

namespace {

// An unsigned decimal number: an optional single "+", then one or more digits,
// with a value at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto const digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<std::uint32_t> is_scratch_file_name(std::string_view name)
{
    constexpr std::string_view ENDING = ".tmp";
    if (name.size() < 5 || name.front() != '.' || !name.ends_with(ENDING))
        return std::nullopt;
    std::string_view const middle = name.substr(1, name.size() - 1 - ENDING.size());
    auto const counter_dot = middle.rfind('.');
    if (counter_dot == std::string_view::npos)
        return std::nullopt;
    std::string_view const rest = middle.substr(0, counter_dot);
    auto const pid_dot = rest.rfind('.');
    if (pid_dot == std::string_view::npos)
        return std::nullopt;
    if (!parse_unsigned(middle.substr(counter_dot + 1), std::numeric_limits<std::uint64_t>::max()))
        return std::nullopt;
    if (pid_dot == 0)
        return std::nullopt;
    auto const pid = parse_unsigned(rest.substr(pid_dot + 1), std::numeric_limits<std::uint32_t>::max());
    if (!pid)
        return std::nullopt;
    return static_cast<std::uint32_t>(*pid);
}

} // namespace vellaio::file
