#pragma once

// Translation tables and lookup. The English table (with the branding overlay
// merged over it) is built into the program and is the base of every lookup;
// no table for another language exists, so every language shows English.
// Texts returned by `translate` stay valid for the life of the process.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_app::i18n {

// The lookup: the active table, then the English table; a key in neither is
// returned itself, and every such miss logs "Missing translation key '{}'".
std::string_view translate(std::string_view key);

// "%%" is a percent sign, "%s" takes the next value, "%N$s" the value at N
// (from 1); a placeholder without a value is dropped and any other "%" kept.
std::string fill_placeholders(std::string_view template_text, std::vector<std::string> const& values);

std::string translate_with(std::string_view key, std::vector<std::string> const& values);

// Chooses the active language. Only English exists, so the active table stays
// empty whatever the code.
void set_language(std::optional<std::string_view> code);

// Share of keys translated, in percent: 100 without a code; no answer for a
// code without an installed table.
std::optional<unsigned> localized_percent(std::optional<std::string_view> code);

// The number of keys of the English table (with the overlay merged).
std::size_t english_key_count();

// A component that renders looked-up texts reads this state so that it renders
// again when the language changes. The GUI thread binds one; other threads
// have none.
class RevisionState {
public:
    virtual ~RevisionState() = default;
    // Subscribes the component being rendered; must not change the state.
    virtual void read() const = 0;
};
void bind_revision_state(std::weak_ptr<RevisionState const> state);

// Wakes for language changes after its creation; several changes between two
// checks count once.
class LanguageChangeReceiver {
public:
    // True when the language changed since the last call (or since creation).
    bool changed();

private:
    friend LanguageChangeReceiver subscribe_language_changes();
    explicit LanguageChangeReceiver(std::uint64_t seen) : m_seen(seen) {}
    std::uint64_t m_seen;
};
LanguageChangeReceiver subscribe_language_changes();

// The locale for dates and times: the first preferred language of the user
// with "-" read as "_", when it names a known POSIX locale; otherwise en_US.
std::string const& system_locale();
std::string locale_for_language(std::optional<std::string_view> preferred);
// The first preferred language from $LANGUAGE, LC_ALL, LC_MESSAGES or LANG
// (codeset dropped), or nothing.
std::optional<std::string> preferred_language_from_environment();

// "%x %X" of the time in the local time zone and the system locale.
std::string format_local_datetime(std::chrono::system_clock::time_point time);

} // namespace korvel_app::i18n
