#include "korvel_mc/diagnosis/mod_problems.hpp"

#include <fmt/format.h>

namespace korvel_mc::diagnosis {

namespace {

// Unicode white space at the ends (ASCII, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028/9, U+202F, U+205F, U+3000).
std::size_t space_at(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    auto c = byte(at);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0))
        return 2;
    if ((c == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80)
        || (c == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) <= 0x8A || byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9 || byte(at + 2) == 0xAF))
        || (c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F) || (c == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80))
        return 3;
    return 0;
}

std::string_view trim(std::string_view text)
{
    while (auto n = text.empty() ? 0 : space_at(text, 0))
        text.remove_prefix(n);
    while (!text.empty()) {
        std::size_t removed = 0;
        for (std::size_t n = 1; n <= 3 && n <= text.size() && !removed; ++n) {
            if (space_at(text, text.size() - n) == n)
                removed = n;
        }
        if (!removed)
            break;
        text.remove_suffix(removed);
    }
    return text;
}

} // namespace

std::optional<std::string> is_platform_mod_id(std::string_view text)
{
    std::string key(trim(text));
    for (auto& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    struct Platform {
        std::string_view id;
        std::string_view name;
    };
    static constexpr Platform PLATFORMS[] = {
        {"minecraft", "Minecraft"}, {"mcp", "Minecraft"},        {"java", "Java"},   {"fabricloader", "Fabric Loader"},
        {"fabric loader", "Fabric Loader"}, {"forge", "Forge"}, {"minecraft forge", "Forge"}, {"fml", "Forge"},
        {"javafml", "Forge"},       {"neoforge", "NeoForge"},
    };
    for (auto const& platform : PLATFORMS) {
        if (platform.id == key)
            return std::string(platform.name);
    }
    return std::nullopt;
}

std::string display_name(ModReference const& reference)
{
    if (reference.id) {
        if (auto name = is_platform_mod_id(*reference.id))
            return *name;
    }
    if (auto name = is_platform_mod_id(reference.name))
        return *name;
    return reference.name;
}

std::string describe_problem(ModProblem const& problem)
{
    auto subject = display_name(problem.subject);
    auto required = problem.required ? fmt::format("{} {}", subject, *problem.required) : subject;
    auto const& installed = problem.subject.version;

    if (problem.kind == ModProblemKind::Incompatible) {
        auto installed_phrase = installed ? fmt::format("{} {}", subject, *installed) : subject;
        if (problem.other)
            return fmt::format("{} does not work with {}", display_name(*problem.other), installed_phrase);
        return fmt::format("{} is incompatible with another mod", installed_phrase);
    }

    bool platform = (problem.subject.id && is_platform_mod_id(*problem.subject.id)) || is_platform_mod_id(problem.subject.name);
    if (platform) {
        auto tail = installed ? fmt::format(", but this cluster has {}", *installed) : std::string();
        if (problem.other)
            return fmt::format("{} is made for {}{}", display_name(*problem.other), required, tail);
        return fmt::format("{} is required{}", required, tail);
    }
    if (problem.other && installed)
        return fmt::format("{} needs {}, but {} is installed", display_name(*problem.other), required, *installed);
    if (problem.other)
        return fmt::format("{} needs {}", display_name(*problem.other), required);
    if (installed)
        return fmt::format("{} is required, but {} is installed", required, *installed);
    return fmt::format("{} is missing", required);
}

} // namespace korvel_mc::diagnosis
