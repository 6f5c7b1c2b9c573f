#include "korvel_common/java_runtime.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvel_common::java {

JavaVendor JavaVendor::parse(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Rule {
        std::array<std::string_view, 3> needles;
        Kind kind;
    };
    // Order matters: "Oracle OpenJDK" is an OpenJDK build, "Eclipse Temurin" an Adoptium one.
    static constexpr std::array<Rule, 8> rules{{
        {{"adoptium", "adoptopenjdk", "temurin"}, Kind::Adoptium},
        {{"liberica", "bellsoft", ""}, Kind::Liberica},
        {{"mojang", "", ""}, Kind::Mojang},
        {{"microsoft", "", ""}, Kind::Microsoft},
        {{"openjdk", "", ""}, Kind::OpenJDK},
        {{"oracle", "", ""}, Kind::Oracle},
        {{"amazon", "corretto", ""}, Kind::Corretto},
        {{"azul", "zulu", ""}, Kind::Zulu},
    }};
    for (auto const& rule : rules) {
        for (auto needle : rule.needles) {
            if (!needle.empty() && lower.find(needle) != std::string::npos)
                return JavaVendor(rule.kind);
        }
    }
    return other(std::string(text));
}

std::string JavaVendor::display() const
{
    switch (m_kind) {
    case Kind::Zulu: return "Zulu";
    case Kind::Corretto: return "Corretto";
    case Kind::Oracle: return "Oracle";
    case Kind::Microsoft: return "Microsoft";
    case Kind::Adoptium: return "Temurin";
    case Kind::Liberica: return "Liberica";
    case Kind::Mojang: return "Mojang";
    case Kind::OpenJDK: return "OpenJDK";
    case Kind::Other: return m_other;
    }
    return m_other;
}

} // namespace korvel_common::java
