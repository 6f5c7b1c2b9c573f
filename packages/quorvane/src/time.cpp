#include "quorvane/time.hpp"

#include "quorvane/api/modded/parse_date.hpp"

#include <fmt/format.h>

#include <optional>

namespace quorvane {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
    auto const yoe = static_cast<unsigned>(year - era * 400);
    unsigned const doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civil_from_days(std::int64_t days)
{
    days += 719468;
    std::int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
    auto const doe = static_cast<unsigned>(days - era * 146097);
    unsigned const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t const year = static_cast<std::int64_t>(yoe) + era * 400;
    unsigned const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned const mp = (5 * doy + 2) / 153;
    unsigned const day = doy - (153 * mp + 2) / 5 + 1;
    unsigned const month = mp < 10 ? mp + 3 : mp - 9;
    return {year + (month <= 2), month, day};
}

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(std::int64_t year, unsigned month)
{
    static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text with the small readers every date shape shares.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos == m_text.size(); }
    std::string_view rest() const { return m_text.substr(m_pos); }

    std::optional<unsigned> digits(std::size_t count)
    {
        if (m_text.size() - m_pos < count)
            return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = m_text[m_pos + i];
            if (!is_digit(c))
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        m_pos += count;
        return value;
    }
    bool literal(char c)
    {
        if (at_end() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    bool literal_any(std::string_view choices)
    {
        if (at_end() || choices.find(m_text[m_pos]) == std::string_view::npos)
            return false;
        ++m_pos;
        return true;
    }
    bool literal_text(std::string_view text)
    {
        if (m_text.substr(m_pos, text.size()) != text)
            return false;
        m_pos += text.size();
        return true;
    }
    void skip_white_space()
    {
        while (!at_end() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    // A fraction of a second after "."; any number of digits, nanoseconds kept.
    std::optional<std::uint32_t> fraction(std::optional<std::size_t> exact_digits)
    {
        std::size_t start = m_pos;
        std::uint32_t nanos = 0;
        std::size_t count = 0;
        while (!at_end() && is_digit(m_text[m_pos])) {
            if (count < 9)
                nanos = nanos * 10 + static_cast<std::uint32_t>(m_text[m_pos] - '0');
            ++count;
            ++m_pos;
        }
        if (count == 0 || (exact_digits && count != *exact_digits)) {
            m_pos = start;
            return std::nullopt;
        }
        for (std::size_t i = count; i < 9; ++i)
            nanos *= 10;
        return nanos;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

struct LocalDateTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
    std::uint32_t nanos;
};

// "YYYY-MM-DD", a separator from `separators`, "HH:MM:SS", and an optional
// fraction (exactly `fraction_digits` digits when given).
std::expected<LocalDateTime, std::string> read_local(Scanner& scan, std::string_view separators,
                                                     std::optional<std::size_t> fraction_digits)
{
    LocalDateTime local{};
    auto year = scan.digits(4);
    if (!year || !scan.literal('-'))
        return std::unexpected("input contains invalid characters");
    auto month = scan.digits(2);
    if (!month || !scan.literal('-'))
        return std::unexpected("input contains invalid characters");
    auto day = scan.digits(2);
    if (!day)
        return std::unexpected("input contains invalid characters");
    if (scan.at_end())
        return std::unexpected("premature end of input");
    if (!scan.literal_any(separators))
        return std::unexpected("input contains invalid characters");
    auto hour = scan.digits(2);
    if (!hour || !scan.literal(':'))
        return std::unexpected(scan.at_end() ? "premature end of input" : "input contains invalid characters");
    auto minute = scan.digits(2);
    if (!minute || !scan.literal(':'))
        return std::unexpected(scan.at_end() ? "premature end of input" : "input contains invalid characters");
    auto second = scan.digits(2);
    if (!second)
        return std::unexpected(scan.at_end() ? "premature end of input" : "input contains invalid characters");
    std::uint32_t nanos = 0;
    if (scan.literal('.')) {
        auto value = scan.fraction(fraction_digits);
        if (!value)
            return std::unexpected("input contains invalid characters");
        nanos = *value;
    }
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 || *minute > 59
        || *second > 59)
        return std::unexpected("input is out of range");
    local = {*year, *month, *day, *hour, *minute, *second, nanos};
    return local;
}

UtcDateTime to_utc(LocalDateTime const& local, std::int64_t offset_seconds)
{
    auto value = UtcDateTime::from_civil(static_cast<int>(local.year), local.month, local.day, local.hour,
                                         local.minute, local.second, local.nanos);
    value.seconds -= offset_seconds;
    return value;
}

// A signed "HH:MM" offset (or "HHMM" when `colon_optional`); the sign may be
// "+", "-" or, with `unicode_minus`, U+2212.
std::optional<std::int64_t> read_offset(Scanner& scan, bool colon_optional, bool unicode_minus)
{
    int sign = 0;
    if (scan.literal('+'))
        sign = 1;
    else if (scan.literal('-') || (unicode_minus && scan.literal_text("\u2212")))
        sign = -1;
    else
        return std::nullopt;
    auto hours = scan.digits(2);
    if (!hours)
        return std::nullopt;
    if (!scan.literal(':') && !colon_optional)
        return std::nullopt;
    auto minutes = scan.digits(2);
    if (!minutes || *hours >= 24 || *minutes > 59)
        return std::nullopt;
    return sign * static_cast<std::int64_t>(*hours * 3600 + *minutes * 60);
}

// The strict RFC 3339 step of the lenient reader: no "UTC", no white space.
std::expected<UtcDateTime, std::string> parse_rfc3339_exact(std::string_view text)
{
    Scanner scan(text);
    auto local = read_local(scan, "Tt ", std::nullopt);
    if (!local)
        return std::unexpected(local.error());
    std::int64_t offset = 0;
    if (!scan.literal_any("Zz")) {
        auto value = read_offset(scan, false, true);
        if (!value)
            return std::unexpected(scan.at_end() ? "premature end of input" : "input contains invalid characters");
        offset = *value;
    }
    if (!scan.at_end())
        return std::unexpected("trailing input");
    return to_utc(*local, offset);
}

} // namespace

UtcDateTime UtcDateTime::from_civil(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                    unsigned second, std::uint32_t nanos)
{
    return {days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second, nanos};
}

std::expected<UtcDateTime, std::string> parse_rfc3339(std::string_view text)
{
    Scanner scan(text);
    auto local = read_local(scan, "Tt ", std::nullopt);
    if (!local)
        return std::unexpected(local.error());
    scan.skip_white_space();
    std::int64_t offset = 0;
    if (scan.at_end())
        return std::unexpected("premature end of input");
    if (scan.literal_any("Zz")) {
    } else if (auto rest = scan.rest(); rest.size() >= 3 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 't'
                                        && (rest[2] | 0x20) == 'c') {
        scan.literal_text(rest.substr(0, 3));
    } else {
        auto value = read_offset(scan, true, false);
        if (!value)
            return std::unexpected("input contains invalid characters");
        offset = *value;
    }
    scan.skip_white_space();
    if (!scan.at_end())
        return std::unexpected("trailing input");
    return to_utc(*local, offset);
}

std::string format_utc(UtcDateTime value)
{
    auto days = value.seconds >= 0 ? value.seconds / 86400 : -((-value.seconds + 86399) / 86400);
    auto in_day = value.seconds - days * 86400;
    auto civil = civil_from_days(days);
    auto text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", civil.year, civil.month, civil.day, in_day / 3600,
                            in_day / 60 % 60, in_day % 60);
    if (value.nanos != 0) {
        if (value.nanos % 1'000'000 == 0)
            text += fmt::format(".{:03}", value.nanos / 1'000'000);
        else if (value.nanos % 1'000 == 0)
            text += fmt::format(".{:06}", value.nanos / 1'000);
        else
            text += fmt::format(".{:09}", value.nanos);
    }
    text += 'Z';
    return text;
}

namespace api::modded {

std::expected<UtcDateTime, std::string> parse_date(std::string_view text)
{
    if (auto value = parse_rfc3339_exact(text))
        return value;

    auto sign = text.find_last_of("+-");
    if (sign != std::string_view::npos && text.size() - sign - 1 == 4 && is_digit(text[sign + 1])) {
        auto offset = text.substr(sign + 1);
        std::string repaired;
        if (offset[1] == ':' && is_digit(offset[2]) && is_digit(offset[3]))
            repaired = fmt::format("{}0{}", text.substr(0, sign + 1), offset);
        else if (is_digit(offset[1]) && is_digit(offset[2]) && is_digit(offset[3]))
            repaired = fmt::format("{}{}:{}", text.substr(0, sign + 1), offset.substr(0, 2), offset.substr(2));
        if (!repaired.empty()) {
            if (auto value = parse_rfc3339_exact(repaired))
                return value;
        }
    }

    Scanner scan(text);
    auto local = read_local(scan, "T", std::size_t{9});
    if (!local)
        return std::unexpected(local.error());
    if (!scan.at_end())
        return std::unexpected("trailing input");
    return to_utc(*local, 0);
}

} // namespace api::modded

} // namespace quorvane
