#include "korvel_platform/url_scheme.hpp"

#include "korvel_platform/durability.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace korvel_platform {

namespace {

std::filesystem::path xdg_folder(char const* variable, char const* fallback) {
    if (char const* value = std::getenv(variable); value && *value == '/')
        return value;
    char const* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / fallback;
}

// Desktop Entry quoting: inside double quotes `"`, "`", "$" and "\" take a
// backslash; the string escape then doubles every backslash, and "%" is
// written "%%" so that it is not read as a field code.
std::string quote_exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char const c : argument) {
        if (c == '\\')
            quoted += "\\\\\\\\"; // one backslash: escaped, then doubled
        else if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\" + std::string(1, c);
        else if (c == '%')
            quoted += "%%";
        else
            quoted += c;
    }
    return quoted + "\"";
}

std::optional<std::string> read_file(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Writes the whole file under a temporary name, flushes it and renames it over the old one.
std::error_code write_atomically(std::filesystem::path const& path, std::string const& content) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return ec;
    auto const temporary = path.parent_path() / ("." + path.filename().string() + ".tmp");
    int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return {errno, std::system_category()};
    std::size_t written = 0;
    while (written < content.size()) {
        auto const n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::error_code const error{errno, std::system_category()};
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::error_code const error{errno, std::system_category()};
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::error_code const error{errno, std::system_category()};
        ::unlink(temporary.c_str());
        return error;
    }
    return sync_directory(path.parent_path());
}

// The mimeapps.list text with `<mime>=<desktop>` as the default handler,
// every other line kept.
std::string with_default_handler(std::string const& current, std::string const& mime,
                                 std::string const& desktop) {
    std::vector<std::string> lines;
    std::istringstream in(current);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string const entry = mime + "=" + desktop;
    std::string section;
    bool placed = false;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto const& line = lines[i];
        if (line.starts_with('[')) {
            if (section == "[Default Applications]" && !placed) {
                // At the end of the section, before the blank lines that close it.
                auto at = out.end();
                while (at != out.begin() && std::prev(at)->empty())
                    --at;
                out.insert(at, entry);
                placed = true;
            }
            section = line;
            out.push_back(line);
            continue;
        }
        if (section == "[Default Applications]" && line.starts_with(mime + "=")) {
            if (!placed)
                out.push_back(entry);
            placed = true;
            continue;
        }
        out.push_back(line);
    }
    if (!placed) {
        if (section != "[Default Applications]") {
            if (!out.empty() && !out.back().empty())
                out.emplace_back();
            out.emplace_back("[Default Applications]");
        }
        out.push_back(entry);
    }
    std::string text;
    for (auto const& line : out)
        text += line + "\n";
    return text;
}

} // namespace

std::expected<bool, UrlSchemeError> register_url_scheme(std::string_view scheme, std::string_view app_id,
                                                        std::filesystem::path const& exe) {
    if (exe.native().find_first_of("\n\r") != std::string::npos)
        return std::unexpected(
            UrlSchemeError{"quoting the executable path", std::make_error_code(std::errc::invalid_argument)});
    std::string const desktop_name = std::string(app_id) + ".desktop";
    std::string const mime = "x-scheme-handler/" + std::string(scheme);
    auto const desktop_file = xdg_folder("XDG_DATA_HOME", ".local/share") / "applications" / desktop_name;
    auto const mimeapps = xdg_folder("XDG_CONFIG_HOME", ".config") / "mimeapps.list";

    std::string const entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Brindlecourt\n"
                              "Exec=" +
                              quote_exec_argument(exe.native()) +
                              " %u\n"
                              "MimeType=" +
                              mime +
                              ";\n"
                              "NoDisplay=true\n"
                              "Terminal=false\n";
    auto const current_mimeapps = read_file(mimeapps).value_or("");
    auto const new_mimeapps = with_default_handler(current_mimeapps, mime, desktop_name);
    bool const entry_current = read_file(desktop_file) == entry;
    bool const default_current = new_mimeapps == current_mimeapps;
    if (entry_current && default_current)
        return false;
    if (!entry_current) {
        if (auto const error = write_atomically(desktop_file, entry))
            return std::unexpected(UrlSchemeError{"writing the desktop entry", error});
    }
    if (!default_current) {
        if (auto const error = write_atomically(mimeapps, new_mimeapps))
            return std::unexpected(UrlSchemeError{"writing mimeapps.list", error});
    }
    return true;
}

} // namespace korvel_platform
