#include "korvel_app/startup_args.hpp"

#include "korvel_app/share_code.hpp"
#include <korvel_common/text.hpp>

#include <boost/url/parse.hpp>
#include <vector>

namespace korvel_app {

namespace {

std::optional<std::string> launch_value(std::string_view value) {
    auto const trimmed = korvel_common::text::trim(value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace

StartupArgs parse_startup_args(std::span<std::string const> arguments) {
    constexpr std::string_view launch_option = "--launch";
    constexpr std::string_view share_option = "--share";
    StartupArgs args;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string_view const argument = arguments[i];
        if (!korvel_common::text::is_valid_utf8(argument))
            continue;
        if (argument == launch_option || argument == share_option) {
            // The option consumes the next argument; without one, the field becomes nothing.
            std::optional<std::string_view> value;
            if (i + 1 < arguments.size()) {
                ++i;
                if (korvel_common::text::is_valid_utf8(arguments[i]))
                    value = arguments[i];
            }
            if (argument == launch_option)
                args.launch = value ? launch_value(*value) : std::nullopt;
            else
                args.share = value ? share_code_from_text(*value) : std::nullopt;
        } else if (argument.starts_with("--launch=")) {
            args.launch = launch_value(argument.substr(launch_option.size() + 1));
        } else if (argument.starts_with("--share=")) {
            args.share = share_code_from_text(argument.substr(share_option.size() + 1));
        } else if (auto target = parse_launch_link(argument)) {
            args.launch = std::move(target);
        } else if (auto code = parse_share_link(argument)) {
            args.share = std::move(code);
        }
    }
    return args;
}

StartupArgs parse_startup_args(int argc, char const* const* argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return parse_startup_args(arguments);
}

std::optional<std::string> parse_launch_link(std::string_view text) {
    auto const trimmed = korvel_common::text::trim(text);
    auto const separator = trimmed.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    if (!korvel_common::text::ascii_iequals(trimmed.substr(0, separator), "brindlecourt"))
        return std::nullopt;
    auto rest = trimmed.substr(separator + 3);
    while (rest.ends_with('/'))
        rest.remove_suffix(1);
    if (!korvel_common::text::ascii_istarts_with(rest, "launch/"))
        return std::nullopt;
    auto const decoded = korvel_common::text::percent_decode(rest.substr(7));
    if (!korvel_common::text::is_valid_utf8(decoded))
        return std::nullopt;
    return launch_value(decoded);
}

std::optional<std::string> parse_share_link(std::string_view text) {
    auto const url = boost::urls::parse_uri(korvel_common::text::trim(text));
    if (!url || !url->has_authority())
        return std::nullopt;
    if (!korvel_common::text::ascii_iequals(url->scheme(), "brindlecourt") ||
        !korvel_common::text::ascii_iequals(url->encoded_host(), "share"))
        return std::nullopt;
    if (url->has_userinfo() || url->has_port())
        return std::nullopt;
    std::string_view path = url->encoded_path();
    while (path.starts_with('/'))
        path.remove_prefix(1);
    while (path.ends_with('/'))
        path.remove_suffix(1);
    return share_code_from_text(path);
}

} // namespace korvel_app
