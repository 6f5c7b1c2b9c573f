#include "korvel_common/search.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace korvel_common::search {

namespace {

// Characters (scalar values) of UTF-8 text: every byte that is not a
// continuation byte starts one. Counting this way allocates nothing.
std::uint64_t char_count(std::string_view text)
{
    std::uint64_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::vector<char32_t> decode(std::string_view text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t value = lead;
        if (lead >= 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            value = lead & 0x1F;
        }
        std::size_t j = 1;
        for (; j < length && i + j < text.size(); ++j) {
            auto const next = static_cast<unsigned char>(text[i + j]);
            if ((next & 0xC0) != 0x80)
                break;
            value = (value << 6) | (next & 0x3F);
        }
        out.push_back(value);
        i += j;
    }
    return out;
}

std::uint32_t ratio_bonus(std::uint64_t numerator, std::uint64_t denominator)
{
    if (denominator == 0)
        return 0;
    return static_cast<std::uint32_t>(900 * numerator / denominator);
}

// The window of the first complete in-order match: forward greedily to the
// last query character, then backward to the tightest start for that end.
std::optional<std::uint32_t> in_order_score(std::vector<char32_t> const& candidate, std::vector<char32_t> const& query)
{
    if (query.empty() || candidate.size() < query.size())
        return std::nullopt;
    std::size_t matched = 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < candidate.size() && matched < query.size(); ++i) {
        if (candidate[i] == query[matched]) {
            ++matched;
            end = i;
        }
    }
    if (matched < query.size())
        return std::nullopt;
    std::size_t position = end;
    std::size_t remaining = query.size();
    std::size_t start = end;
    while (remaining > 0) {
        // A match is guaranteed: the forward scan found these characters in order.
        while (candidate[position] != query[remaining - 1])
            --position;
        start = position;
        --remaining;
        if (remaining > 0)
            --position;
    }
    auto const window = end - start + 1;
    return 1000 + ratio_bonus(query.size(), window);
}

// Optimal-string-alignment distance, or none once every value of a row exceeds `limit`.
std::optional<std::size_t> bounded_osa(std::vector<char32_t> const& a, std::vector<char32_t> const& b, std::size_t limit)
{
    auto const columns = b.size() + 1;
    std::vector<std::size_t> before(columns), previous(columns), current(columns);
    for (std::size_t j = 0; j < columns; ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        std::size_t row_min = current[0];
        for (std::size_t j = 1; j < columns; ++j) {
            auto const cost = a[i - 1] == b[j - 1] ? 0 : 1;
            auto value = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                value = std::min(value, before[j - 2] + 1);
            current[j] = value;
            row_min = std::min(row_min, value);
        }
        if (row_min > limit)
            return std::nullopt;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

} // namespace

std::optional<std::uint32_t> match_score(std::string_view candidate, std::string_view query)
{
    if (candidate == query)
        return 5000;
    auto const cc = char_count(candidate);
    auto const qc = char_count(query);
    if (candidate.starts_with(query))
        return 4000 + ratio_bonus(qc, cc);
    if (auto const at = candidate.find(query); at != std::string_view::npos) {
        std::uint32_t const base = at > 0 && candidate[at - 1] == ' ' ? 3000 : 2000;
        return base + ratio_bonus(qc, cc);
    }

    auto const candidate_chars = decode(candidate);
    auto const query_chars = decode(query);
    if (auto score = in_order_score(candidate_chars, query_chars))
        return score;

    if (query_chars.size() < 4)
        return std::nullopt;
    std::size_t const limit = query_chars.size() < 8 ? 1 : 2;
    auto const difference = candidate_chars.size() > query_chars.size() ? candidate_chars.size() - query_chars.size()
                                                                       : query_chars.size() - candidate_chars.size();
    if (difference > limit)
        return std::nullopt;
    auto const distance = bounded_osa(candidate_chars, query_chars, limit);
    if (!distance || *distance > limit)
        return std::nullopt;
    std::int64_t const per_edit = query_chars.size() < 8 ? 450 : 300;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(100, 1000 - static_cast<std::int64_t>(*distance) * per_edit));
}

} // namespace korvel_common::search
