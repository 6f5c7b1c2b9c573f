#include "korvel_app/i18n.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <korvel_common/log.hpp>
#include <locale.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <unordered_map>

namespace korvel_app::i18n::detail {
extern std::string_view const english_document;
extern std::string_view const branding_document;
} // namespace korvel_app::i18n::detail

namespace korvel_app::i18n {

namespace {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using Table = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

[[noreturn]] void broken_table(char const* what) {
    // Both documents are part of the program: only a broken build gets here.
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void merge_document(Table& table, std::string_view document, char const* what) {
    auto const parsed = nlohmann::json::parse(document, nullptr, false);
    if (!parsed.is_object())
        broken_table(what);
    for (auto const& [key, value] : parsed.items()) {
        if (!value.is_string())
            broken_table(what);
        table.insert_or_assign(key, value.get<std::string>());
    }
}

Table const& english_table() {
    // Built once and never freed: lookups hand out views into it.
    static Table const* table = [] {
        auto* built = new Table();
        merge_document(*built, detail::english_document, "lang/en_us.json is valid");
        merge_document(*built, detail::branding_document, "Brindlecourt English branding is valid");
        return built;
    }();
    return *table;
}

struct LanguageState {
    std::shared_mutex table_mutex;
    Table const* active_table = nullptr; // never freed once installed
    std::shared_mutex code_mutex;
    std::optional<std::string> active_code;
    std::atomic<std::uint64_t> change_version{0};
};

LanguageState& language_state() {
    static auto* state = new LanguageState();
    return *state;
}

thread_local std::weak_ptr<RevisionState const> t_revision_state;

std::string_view next_value(std::vector<std::string> const& values, std::size_t index) {
    return index < values.size() ? std::string_view(values[index]) : std::string_view{};
}

// The POSIX locale names the date and time formatting knows.
constexpr std::array known_locales = {
    "af_ZA", "ar_AE", "ar_EG",  "ar_SA", "be_BY", "bg_BG", "bn_BD", "bs_BA",       "ca_ES", "cs_CZ", "cy_GB",
    "da_DK", "de_AT", "de_CH",  "de_DE", "el_GR", "en_AU", "en_CA", "en_GB",       "en_IE", "en_IN", "en_NZ",
    "en_US", "en_ZA", "eo",     "es_AR", "es_CL", "es_CO", "es_ES", "es_MX",       "es_US", "et_EE", "eu_ES",
    "fa_IR", "fi_FI", "fil_PH", "fr_BE", "fr_CA", "fr_CH", "fr_FR", "ga_IE",       "gl_ES", "he_IL", "hi_IN",
    "hr_HR", "hu_HU", "hy_AM",  "id_ID", "is_IS", "it_CH", "it_IT", "ja_JP",       "ka_GE", "kk_KZ", "ko_KR",
    "lt_LT", "lv_LV", "mk_MK",  "ms_MY", "mt_MT", "nb_NO", "nl_BE", "nl_NL",       "nn_NO", "pl_PL", "pt_BR",
    "pt_PT", "ro_RO", "ru_RU",  "sk_SK", "sl_SI", "sq_AL", "sr_RS", "sr_RS@latin", "sv_FI", "sv_SE", "sw_KE",
    "ta_IN", "th_TH", "tr_TR",  "uk_UA", "ur_PK", "uz_UZ", "vi_VN", "zh_CN",       "zh_HK", "zh_SG", "zh_TW",
};

} // namespace

std::string_view translate(std::string_view key) {
    if (auto const state = t_revision_state.lock())
        state->read();
    auto& language = language_state();
    Table const* active = nullptr;
    {
        std::shared_lock lock(language.table_mutex);
        active = language.active_table;
    }
    if (active && !active->empty()) {
        if (auto const found = active->find(key); found != active->end())
            return found->second;
    }
    auto const& english = english_table();
    if (auto const found = english.find(key); found != english.end())
        return found->second;
    KORVEL_WARN("korvel_app::i18n", fmt::format("Missing translation key '{}'", key));
    return key;
}

std::string fill_placeholders(std::string_view template_text, std::vector<std::string> const& values) {
    std::string out;
    out.reserve(template_text.size());
    std::size_t sequential = 0;
    std::size_t i = 0;
    while (i < template_text.size()) {
        auto const percent = template_text.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(template_text.substr(i));
            break;
        }
        out.append(template_text.substr(i, percent - i));
        auto const rest = template_text.substr(percent + 1);
        if (rest.starts_with('%')) {
            out.push_back('%');
            i = percent + 2;
            continue;
        }
        if (rest.starts_with('s')) {
            out.append(next_value(values, sequential));
            ++sequential;
            i = percent + 2;
            continue;
        }
        if (auto const dollar = rest.find("$s"); dollar != std::string_view::npos) {
            auto number = rest.substr(0, dollar);
            if (number.starts_with('+'))
                number.remove_prefix(1);
            bool const digits =
                !number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
            std::size_t n = 0;
            bool fits = digits;
            for (char const c : number) {
                if (!fits)
                    break;
                if (n > (static_cast<std::size_t>(-1) - static_cast<std::size_t>(c - '0')) / 10)
                    fits = false;
                else
                    n = n * 10 + static_cast<std::size_t>(c - '0');
            }
            if (fits) {
                if (n >= 1 && n <= values.size())
                    out.append(values[n - 1]);
                i = percent + 1 + dollar + 2;
                continue;
            }
        }
        out.push_back('%');
        i = percent + 1;
    }
    return out;
}

std::string translate_with(std::string_view key, std::vector<std::string> const& values) {
    return fill_placeholders(translate(key), values);
}

void set_language(std::optional<std::string_view>) {
    auto& language = language_state();
    std::unique_lock lock(language.table_mutex);
    language.active_table = nullptr;
}

std::optional<unsigned> localized_percent(std::optional<std::string_view> code) {
    if (!code)
        return 100;
    auto& language = language_state();
    {
        std::shared_lock lock(language.code_mutex);
        if (!language.active_code || *language.active_code != *code)
            return std::nullopt;
    }
    Table const* active = nullptr;
    {
        std::shared_lock lock(language.table_mutex);
        active = language.active_table;
    }
    if (!active)
        return std::nullopt;
    return static_cast<unsigned>(active->size() * 100 / std::max<std::size_t>(english_table().size(), 1));
}

std::size_t english_key_count() {
    return english_table().size();
}

void bind_revision_state(std::weak_ptr<RevisionState const> state) {
    t_revision_state = std::move(state);
}

bool LanguageChangeReceiver::changed() {
    auto const current = language_state().change_version.load();
    bool const differs = current != m_seen;
    m_seen = current;
    return differs;
}

LanguageChangeReceiver subscribe_language_changes() {
    return LanguageChangeReceiver(language_state().change_version.load());
}

std::string locale_for_language(std::optional<std::string_view> preferred) {
    if (!preferred || preferred->empty())
        return "en_US";
    std::string name(*preferred);
    std::ranges::replace(name, '-', '_');
    if (std::ranges::find(known_locales, name) != known_locales.end())
        return name;
    return "en_US";
}

std::optional<std::string> preferred_language_from_environment() {
    auto const read = [](char const* name) -> std::optional<std::string> {
        char const* value = std::getenv(name);
        if (!value || !*value)
            return std::nullopt;
        return std::string(value);
    };
    std::optional<std::string> chosen;
    if (auto language = read("LANGUAGE"))
        chosen = language->substr(0, language->find(':'));
    for (auto const* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (chosen && !chosen->empty())
            break;
        chosen = read(name);
    }
    if (!chosen || chosen->empty() || *chosen == "C" || *chosen == "POSIX")
        return std::nullopt;
    // Drop ".codeset" and keep "@modifier".
    if (auto const dot = chosen->find('.'); dot != std::string::npos) {
        auto const at = chosen->find('@', dot);
        *chosen = chosen->substr(0, dot) + (at == std::string::npos ? "" : chosen->substr(at));
    }
    return chosen;
}

std::string const& system_locale() {
    static std::string const locale = locale_for_language(preferred_language_from_environment());
    return locale;
}

std::string format_local_datetime(std::chrono::system_clock::time_point time) {
    std::time_t const seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    locale_t locale =
        ::newlocale(LC_TIME_MASK, (system_locale() + ".UTF-8").c_str(), static_cast<locale_t>(nullptr));
    if (!locale)
        locale = ::newlocale(LC_TIME_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    if (!locale)
        locale = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    char buffer[256];
    std::size_t const length = ::strftime_l(buffer, sizeof buffer, "%x %X", &local, locale);
    if (locale)
        ::freelocale(locale);
    return std::string(buffer, length);
}

} // namespace korvel_app::i18n
