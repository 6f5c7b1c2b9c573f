#include "korvel_core/sharing/error.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>

namespace korvel_core::sharing {

using korvel_common::debug_quote;

namespace {

template<class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template<class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::string display_code(std::string const& stored)
{
    if (stored.size() != 8)
        return stored;
    return stored.substr(0, 4) + "-" + stored.substr(4);
}

std::string SharingError::display() const
{
    return std::visit(
        Overloaded{
            [](InvalidCode const&) { return std::string("That isn't a share code or link. Codes look like ABCD-EFGH."); },
            [](NotFound const& e) {
                return fmt::format("No instance is shared under {}. Check the code and try again.", display_code(e.code));
            },
            [](Gone const& e) {
                return fmt::format("The share {} has expired or was taken down by its owner.", display_code(e.code));
            },
            [](TooLarge const& e) {
                return fmt::format("This instance is {} bytes, over the {} byte limit for sharing.", e.size, e.limit);
            },
            [](Forbidden const& e) { return fmt::format("You can't change the share {}.", display_code(e.code)); },
            [](Outdated const& e) {
                return fmt::format("Someone else updated {} since your copy. Update your copy first, then try again.",
                                   display_code(e.code));
            },
            [](Refused const& e) { return e.text; },
            [](Corrupt const& e) { return fmt::format("The shared instance is damaged: {}", e.text); },
            [](Unavailable const& e) { return fmt::format("The sharing service is unavailable: {}", e.text); },
            [](SecretFound const& e) {
                return fmt::format("{}. Leave the settings file that holds it out, then try again.", e.text);
            },
            [](Busy const& e) { return fmt::format("The server is busy. Try again in {} seconds.", e.seconds); },
            [](Incomplete const& e) {
                return fmt::format("Some files couldn't be downloaded: {}. They'll be tried again next time.",
                                   fmt::join(e.files, ", "));
            },
            [](Io const& e) { return e.error.display(); },
            [](Json const& e) { return e.message; },
        },
        m_value);
}

std::string SharingError::debug() const
{
    return std::visit(
        Overloaded{
            [](InvalidCode const&) { return std::string("InvalidCode"); },
            [](NotFound const& e) { return fmt::format("NotFound({})", e.code); },
            [](Gone const& e) { return fmt::format("Gone({})", e.code); },
            [](TooLarge const& e) { return fmt::format("TooLarge {{ size: {}, limit: {} }}", e.size, e.limit); },
            [](Forbidden const& e) { return fmt::format("Forbidden({})", e.code); },
            [](Outdated const& e) { return fmt::format("Outdated({})", e.code); },
            [](Refused const& e) { return fmt::format("Refused({})", debug_quote(e.text)); },
            [](Corrupt const& e) { return fmt::format("Corrupt({})", debug_quote(e.text)); },
            [](Unavailable const& e) { return fmt::format("Unavailable({})", debug_quote(e.text)); },
            [](SecretFound const& e) { return fmt::format("SecretFound({})", debug_quote(e.text)); },
            [](Busy const& e) { return fmt::format("Busy({})", e.seconds); },
            [](Incomplete const& e) {
                std::vector<std::string> quoted;
                for (auto const& file : e.files)
                    quoted.push_back(debug_quote(file));
                return fmt::format("Incomplete([{}])", fmt::join(quoted, ", "));
            },
            [](Io const& e) { return fmt::format("Io({})", e.error.debug()); },
            [](Json const& e) { return fmt::format("Json({})", debug_quote(e.message)); },
        },
        m_value);
}

korvel_common::Error const* SharingError::cause() const
{
    // Io shows the file error's own text, so the chain goes on below it.
    if (auto const* io = as<Io>())
        return io->error.cause();
    return nullptr;
}

CoreError to_core_error(SharingError error)
{
    return CoreError::carrying(CoreError::Kind::SharingError, std::make_shared<SharingError const>(std::move(error)));
}

} // namespace korvel_core::sharing
