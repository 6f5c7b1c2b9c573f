#include "vellaio/file/sanitize_path.hpp"

#include "frame.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vellaio::file {

namespace {

// The longest file-name component the platforms accept, in bytes.
constexpr std::size_t MAX_COMPONENT_BYTES = 255;

bool is_forbidden_char(char c)
{
    switch (c) {
    case '/': case '?': case '<': case '>': case '\\': case ':': case '*': case '|': case '"': return true;
    default: return false;
    }
}

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "con", "prn", "aux", "nul", "com0".."com9", "lpt0".."lpt9", alone or with a
// dot and anything after it.
bool is_device_name(std::string_view piece)
{
    auto const stem = piece.substr(0, piece.find('.'));
    for (std::string_view name : {"con", "prn", "aux", "nul"})
        if (iequals(stem, name))
            return true;
    if (stem.size() == 4 && std::isdigit(static_cast<unsigned char>(stem[3])))
        return iequals(stem.substr(0, 3), "com") || iequals(stem.substr(0, 3), "lpt");
    return false;
}

} // namespace

std::string sanitize_component(std::string_view piece)
{
    std::string out;
    out.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i) {
        auto const c = static_cast<unsigned char>(piece[i]);
        if (is_forbidden_char(piece[i]) || c < 0x20)
            continue;
        // U+0080..U+009F are encoded as C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < piece.size()) {
            auto const next = static_cast<unsigned char>(piece[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out.push_back(piece[i]);
    }
    if (!out.empty() && std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; }))
        out.clear();
    if (is_device_name(out))
        out.clear();
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    if (out.size() > MAX_COMPONENT_BYTES) {
        std::size_t cut = MAX_COMPONENT_BYTES;
        // Step back over continuation bytes to the start of the character that crosses the limit.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out;
}

Path sanitize_path(std::string_view name)
{
    std::string text = korvel_common::paths::to_utf8_lossy(name);
    VELLAIO_SPAN("sanitize_path", {"path", text});
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string joined;
    std::size_t start = 0;
    for (;;) {
        auto const end = text.find('/', start);
        auto const piece = sanitize_component(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
        // A joined path: a separator between pieces, an empty piece adding only
        // the separator, and nothing at all at the very start.
        if (!joined.empty() && joined.back() != '/')
            joined.push_back('/');
        joined += piece;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return Path(joined);
}

Path sanitize_path(Path const& path) { return sanitize_path(std::string_view(path.native())); }

} // namespace vellaio::file
