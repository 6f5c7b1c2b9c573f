#include "korvel_common/paths.hpp"
#include "korvel_common/text.hpp"

#include <fmt/format.h>

namespace korvel_common::paths {

namespace {

std::size_t utf8_sequence_length(std::string_view s, std::size_t i)
{
    char32_t ignored = 0;
    return text::decode_utf8(s, i, ignored);
}

// How many bytes of an invalid sequence one U+FFFD replaces: the longest
// prefix that could have started a valid sequence, at least one byte.
std::size_t invalid_prefix_length(std::string_view s, std::size_t i)
{
    std::size_t n = 1;
    for (std::size_t len = 2; len <= 4 && i + len <= s.size(); ++len) {
        // A prefix is a maximal subpart when every continuation byte is in range so far.
        std::string_view part = s.substr(i, len);
        unsigned char const c = static_cast<unsigned char>(part[0]);
        std::size_t expected = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (expected < len)
            break;
        unsigned char low = 0x80, high = 0xBF;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
        unsigned char const next = static_cast<unsigned char>(part[len - 1]);
        bool ok = len == 2 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!ok)
            break;
        n = len;
    }
    return n;
}

} // namespace

std::string to_utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (auto const length = utf8_sequence_length(bytes, i)) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            i += invalid_prefix_length(bytes, i);
        }
    }
    return out;
}

std::string display(Path const& path) { return to_utf8_lossy(path.native()); }

std::string debug(Path const& path)
{
    std::string_view const s = path.native();
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        auto const length = utf8_sequence_length(s, i);
        if (length == 0) {
            out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        char const c = s[i];
        if (length == 1) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                else
                    out.push_back(c);
            }
        } else {
            out.append(s.substr(i, length));
        }
        i += length;
    }
    out += "\"";
    return out;
}

std::vector<Component> components(Path const& path)
{
    std::string_view s = path.native();
    std::vector<Component> out;
    std::size_t i = 0;
    if (!s.empty() && s[0] == '/') {
        out.push_back({ComponentKind::RootDir, "/"});
        while (i < s.size() && s[i] == '/')
            ++i;
    }
    bool first = out.empty();
    while (i < s.size()) {
        auto const next = s.find('/', i);
        auto const piece = s.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
        if (piece.empty()) {
            // A doubled separator.
        } else if (piece == ".") {
            // Only a leading "." of a relative path is kept.
            if (first)
                out.push_back({ComponentKind::CurDir, "."});
        } else if (piece == "..") {
            out.push_back({ComponentKind::ParentDir, ".."});
        } else {
            out.push_back({ComponentKind::Normal, std::string(piece)});
        }
        first = false;
        if (next == std::string_view::npos)
            break;
        i = next + 1;
    }
    return out;
}

std::optional<std::string> file_name(Path const& path)
{
    auto const parts = components(path);
    if (parts.empty() || parts.back().kind != ComponentKind::Normal)
        return std::nullopt;
    return parts.back().text;
}

std::optional<Path> parent(Path const& path)
{
    auto const parts = components(path);
    if (parts.empty())
        return std::nullopt;
    auto const last = parts.back().kind;
    if (last == ComponentKind::RootDir)
        return std::nullopt;
    std::string out;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        if (parts[k].kind == ComponentKind::RootDir) {
            out = "/";
            continue;
        }
        if (!out.empty() && out.back() != '/')
            out.push_back('/');
        out += parts[k].text;
    }
    return Path(out);
}

bool components_equal(Path const& a, Path const& b) { return components(a) == components(b); }

bool is_plain_name(std::string_view text)
{
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos
        && text.find('\\') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

bool starts_with(Path const& path, Path const& prefix)
{
    auto const p = components(path);
    auto const q = components(prefix);
    if (q.size() > p.size())
        return false;
    for (std::size_t k = 0; k < q.size(); ++k) {
        if (!(p[k] == q[k]))
            return false;
    }
    return true;
}

std::optional<std::string> file_stem(Path const& path)
{
    auto name = file_name(path);
    if (!name)
        return std::nullopt;
    auto const dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0 || *name == "..")
        return name;
    return name->substr(0, dot);
}

std::optional<std::string> extension(Path const& path)
{
    auto name = file_name(path);
    if (!name)
        return std::nullopt;
    auto const dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    return name->substr(dot + 1);
}

} // namespace korvel_common::paths
