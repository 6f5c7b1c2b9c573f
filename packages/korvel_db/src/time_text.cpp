#include "korvel_db/time_text.hpp"



#include <fmt/format.h>

namespace korvel_db::time_text {

std::string format_utc(UtcTime time)
{
    using namespace std::chrono;
    auto const day = floor<days>(time);
    std::chrono::year_month_day const ymd{day};
    std::chrono::hh_mm_ss const clock{floor<seconds>(time - day)};
    auto const nanos = (time - floor<seconds>(time)).count();
    std::string fraction;
    if (nanos != 0) {
        // Three, six or nine digits: the fewest that show the value exactly.
        if (nanos % 1'000'000 == 0)
            fraction = fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0)
            fraction = fmt::format(".{:06}", nanos / 1'000);
        else
            fraction = fmt::format(".{:09}", nanos);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), fraction);
}

std::string now_utc()
{
    return format_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

namespace {

struct Cursor {
    std::string_view text;
    std::size_t at = 0;

    bool digits(std::size_t count, int& out)
    {
        if (text.size() - at < count)
            return false;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = text[at + i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        at += count;
        out = value;
        return true;
    }
    bool take(char c)
    {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool done() const { return at == text.size(); }
};

} // namespace

std::optional<UtcTime> parse(std::string_view text)
{
    using namespace std::chrono;
    Cursor in{text};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!in.digits(4, year) || !in.take('-') || !in.digits(2, month) || !in.take('-') || !in.digits(2, day))
        return std::nullopt;
    if (!(in.take('T') || in.take('t') || in.take(' ')))
        return std::nullopt;
    if (!in.digits(2, hour) || !in.take(':') || !in.digits(2, minute) || !in.take(':') || !in.digits(2, second))
        return std::nullopt;
    std::int64_t nanos = 0;
    if (in.take('.')) {
        std::size_t count = 0;
        while (!in.done() && in.text[in.at] >= '0' && in.text[in.at] <= '9') {
            if (count < 9)
                nanos = nanos * 10 + (in.text[in.at] - '0');
            ++count;
            ++in.at;
        }
        if (count == 0)
            return std::nullopt;
        for (std::size_t i = count; i < 9; ++i)
            nanos *= 10;
    }
    int offset_minutes = 0;
    if (in.take('Z') || in.take('z')) {
    } else {
        int sign = 0;
        if (in.take('+'))
            sign = 1;
        else if (in.take('-'))
            sign = -1;
        else
            return std::nullopt;
        int oh = 0, om = 0;
        if (!in.digits(2, oh) || !in.take(':') || !in.digits(2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset_minutes = sign * (oh * 60 + om);
    }
    if (!in.done())
        return std::nullopt;
    std::chrono::year_month_day const ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                   std::chrono::day{static_cast<unsigned>(day)}};
    // A leap second (60) is accepted as the last second of its minute.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    auto const local = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(std::min(second, 59)) + nanoseconds(nanos);
    return UtcTime(local - minutes(offset_minutes));
}

} // namespace korvel_db::time_text
