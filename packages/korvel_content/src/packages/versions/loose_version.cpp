#include "korvel_content/packages/versions/loose_version.hpp"

#include <korvel_common/text.hpp>

#include <algorithm>
#include <array>
#include <charconv>

namespace korvel_content::packages::versions {

namespace {

bool is_separator(char c)
{
    return c == ' ' || c == '+' || c == '-' || c == '_';
}

std::vector<std::string_view> split_tokens(std::string_view text)
{
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i]))
            continue;
        if (i > start)
            tokens.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return tokens;
}

std::string ascii_lower(std::string_view text)
{
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

bool is_passed_over(std::string_view token, std::string_view skip)
{
    return korvel_common::text::ascii_istarts_with(token, "mc") || token == skip;
}

std::optional<std::uint64_t> read_decimal(std::string_view piece)
{
    if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc {} || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

std::optional<std::vector<std::uint64_t>> read_numbers(std::string_view token)
{
    auto rest = korvel_common::text::trim(token);
    while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V'))
        rest.remove_prefix(1);
    std::vector<std::uint64_t> numbers;
    std::size_t start = 0;
    while (true) {
        auto dot = rest.find('.', start);
        auto number = read_decimal(rest.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
        if (dot == std::string_view::npos)
            return numbers;
        start = dot + 1;
    }
}

constexpr std::array<std::string_view, 6> PRE_RELEASE_PREFIXES = {"alpha", "beta", "rc", "pre", "snapshot", "dev"};

std::vector<std::string> split_identifiers(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// A pre-release identifier that counts as a number: ASCII digits with at
// most one leading "+", fitting 64 bits.
std::optional<std::uint64_t> numeric_identifier(std::string_view identifier)
{
    if (identifier.starts_with('+'))
        identifier.remove_prefix(1);
    return read_decimal(identifier);
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b)
{
    auto a_number = numeric_identifier(a);
    auto b_number = numeric_identifier(b);
    if (a_number && b_number)
        return *a_number <=> *b_number;
    if (a_number)
        return std::strong_ordering::less;
    if (b_number)
        return std::strong_ordering::greater;
    // Byte order, a proper prefix first: string_view compares as unsigned bytes.
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<LooseVersion> parse_loose_version(std::string_view text, std::string_view skip)
{
    auto tokens = split_tokens(text);
    std::size_t index = 0;
    std::optional<std::vector<std::uint64_t>> numbers;
    for (; index < tokens.size() && !numbers; ++index) {
        if (!is_passed_over(tokens[index], skip))
            numbers = read_numbers(tokens[index]);
    }
    if (!numbers)
        return std::nullopt;

    LooseVersion version {.numbers = std::move(*numbers), .pre_release = std::nullopt};
    for (; index < tokens.size(); ++index) {
        if (is_passed_over(tokens[index], skip))
            continue;
        auto lowered = ascii_lower(tokens[index]);
        bool is_pre_release = std::ranges::any_of(
            PRE_RELEASE_PREFIXES, [&](std::string_view prefix) { return lowered.starts_with(prefix); });
        if (is_pre_release)
            version.pre_release = split_identifiers(lowered);
        return version;
    }
    // "1.2.3-" marks a pre-release that names no identifier.
    if (text.ends_with('-'))
        version.pre_release = std::vector<std::string> {};
    return version;
}

std::strong_ordering compare_loose_versions(LooseVersion const& a, LooseVersion const& b)
{
    auto length = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < length; ++i) {
        auto left = i < a.numbers.size() ? a.numbers[i] : 0;
        auto right = i < b.numbers.size() ? b.numbers[i] : 0;
        if (auto order = left <=> right; order != 0)
            return order;
    }
    if (a.pre_release.has_value() != b.pre_release.has_value())
        return a.pre_release ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!a.pre_release)
        return std::strong_ordering::equal;
    auto const& left = *a.pre_release;
    auto const& right = *b.pre_release;
    auto shorter = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < shorter; ++i) {
        if (auto order = compare_identifiers(left[i], right[i]); order != 0)
            return order;
    }
    return left.size() <=> right.size();
}

} // namespace korvel_content::packages::versions
