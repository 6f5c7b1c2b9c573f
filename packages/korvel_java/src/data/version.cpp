#include "korvel_java/data/version.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <limits>

namespace korvel_java::data {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal value of a run of ASCII digits, none when it exceeds 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

JavaResult<std::uint32_t> parse_java_major(std::string_view version)
{
    if (version.size() > 1 && version.starts_with("1.")) {
        // The old numbering: the one digit after "1." is the major (1.10 gives 1).
        if (version.size() == 2 || !is_digit(version[2]))
            return std::unexpected(JavaError::parse_version(std::string(version)));
        return static_cast<std::uint32_t>(version[2] - '0');
    }
    std::size_t end = 0;
    while (end < version.size() && is_digit(version[end]))
        ++end;
    auto major = read_u32(version.substr(0, end));
    if (!major)
        return std::unexpected(JavaError::parse_version(std::string(version)));
    return *major;
}

std::vector<std::uint32_t> version_numbers(std::string_view version)
{
    std::vector<std::uint32_t> numbers;
    std::size_t i = 0;
    while (i < version.size()) {
        if (!is_digit(version[i])) {
            ++i;
            continue;
        }
        std::size_t const start = i;
        while (i < version.size() && is_digit(version[i]))
            ++i;
        if (auto number = read_u32(version.substr(start, i - start)))
            numbers.push_back(*number);
    }
    return numbers;
}

std::strong_ordering compare_version_numbers(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b)
{
    // Lexicographic order with a shorter prefix below the longer list.
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
}

std::vector<std::uint32_t> numeric_runs(std::string_view text)
{
    std::vector<std::uint32_t> numbers;
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    std::size_t run_start = 0;
    bool in_run = false;
    bool run_ascii = true;
    auto close_run = [&](std::size_t end) {
        if (in_run && run_ascii) {
            if (auto number = read_u32(text.substr(run_start, end - run_start)))
                numbers.push_back(*number);
        }
        in_run = false;
        run_ascii = true;
    };
    while (offset < length) {
        std::int32_t const at = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        auto const type = c < 0 ? 0 : u_charType(c);
        bool const numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (!numeric) {
            close_run(static_cast<std::size_t>(at));
            continue;
        }
        if (!in_run) {
            in_run = true;
            run_start = static_cast<std::size_t>(at);
        }
        if (!(c >= '0' && c <= '9'))
            run_ascii = false;
    }
    close_run(text.size());
    return numbers;
}

std::optional<std::uint32_t> leading_number(std::string_view text)
{
    std::size_t end = 0;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    return read_u32(text.substr(0, end));
}

JavaVendor vendor_from_name(std::string_view name)
{
    return JavaVendor::parse(name);
}

} // namespace korvel_java::data
