#include "korvel_platform/shortcut.hpp"

#include <array>
#include <cstdio>

namespace korvel_platform {

namespace {

bool is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trim(std::string text)
{
    std::size_t start = 0;
    while (start < text.size() && is_space(static_cast<unsigned char>(text[start])))
        ++start;
    std::size_t end = text.size();
    while (end > start && is_space(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(start, end - start);
}

// Decodes one UTF-8 character at `i` (invalid bytes count as one character).
std::size_t char_length(std::string_view text, std::size_t i)
{
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return i + length <= text.size() ? length : 1;
}

bool is_device_name(std::string_view stem)
{
    std::string upper(stem);
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 4> PLAIN = {"CON", "PRN", "AUX", "NUL"};
    for (auto name : PLAIN) {
        if (upper == name)
            return true;
    }
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1'
        && upper[3] <= '9';
}

} // namespace

std::string shortcut_stem(std::string_view name)
{
    std::string cleaned;
    for (std::size_t i = 0; i < name.size();) {
        auto length = char_length(name, i);
        auto piece = name.substr(i, length);
        auto c = static_cast<unsigned char>(piece[0]);
        bool replace = false;
        if (length == 1)
            replace = c < 0x20 || c == 0x7f || std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos;
        // U+0080..U+009F are encoded as C2 80..C2 9F.
        if (length == 2 && c == 0xc2 && static_cast<unsigned char>(piece[1]) <= 0x9f)
            replace = true;
        cleaned += replace ? std::string("-") : std::string(piece);
        i += length;
    }
    cleaned = trim(std::move(cleaned));
    while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' '))
        cleaned.pop_back();
    cleaned = trim(std::move(cleaned));
    if (cleaned.empty())
        return "Brindlecourt";
    std::size_t count = 0;
    std::size_t cut = 0;
    while (cut < cleaned.size() && count < SHORTCUT_STEM_LIMIT) {
        cut += char_length(cleaned, cut);
        ++count;
    }
    cleaned.resize(cut);
    while (!cleaned.empty() && cleaned.back() == '.')
        cleaned.pop_back();
    if (cleaned.empty())
        return "Brindlecourt";
    if (is_device_name(cleaned))
        cleaned += "-shortcut";
    return cleaned;
}

std::string cluster_launch_url(std::string_view folder_name)
{
    std::string url = std::string(LAUNCH_SCHEME) + "://launch/";
    for (unsigned char c : folder_name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                  || c == '.' || c == '_' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

std::expected<std::filesystem::path, ShortcutError> write_cluster_shortcut(ClusterShortcut const& request,
                                                                          std::filesystem::path const& launcher_exe)
{
    std::error_code error;
    std::filesystem::create_directories(request.folder, error);
    if (error)
        return std::unexpected(ShortcutError{"couldn't open " + request.folder.string(), error});
    auto const stem = shortcut_stem(request.name);
    auto const extension = std::string(shortcut_extension());
    std::optional<std::filesystem::path> chosen;
    for (int n = 1; n <= SHORTCUT_CANDIDATES && !chosen; ++n) {
        auto file = n == 1 ? stem + "." + extension : stem + " (" + std::to_string(n) + ")." + extension;
        auto candidate = request.folder / file;
        std::error_code probe;
        auto status = std::filesystem::symlink_status(candidate, probe);
        if (probe || status.type() == std::filesystem::file_type::not_found)
            chosen = candidate;
    }
    if (!chosen) {
        return std::unexpected(ShortcutError{"there are already " + std::to_string(SHORTCUT_CANDIDATES)
                                                 + " shortcuts named \"" + stem + "\" in that folder",
                                             {}});
    }
    auto written = write_shortcut_file(*chosen, request.name, launcher_exe, cluster_launch_url(request.folder_name),
                                       request.cover);
    if (!written)
        return std::unexpected(ShortcutError{"couldn't write " + chosen->string(), written.error()});
    return *chosen;
}

} // namespace korvel_platform
