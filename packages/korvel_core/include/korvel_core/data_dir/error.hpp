#pragma once

// DataDirError: a refusal or failure of the data-folder choice, the move and
// its clean-up, as one finished sentence for the user with the paths and the
// underlying error's text filled in. The GUI shows it unchanged; the error
// that caused it, if any, stays attached for the diagnostic form.

#include <korvel_common/error.hpp>

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace korvel_core::storage {

class DataDirError final : public korvel_common::Error {
public:
    explicit DataDirError(std::string message) : m_message(std::move(message)) {}

    // The message with the error that caused it.
    template<typename E>
        requires std::derived_from<E, korvel_common::Error>
    static DataDirError because(std::string message, E cause)
    {
        return DataDirError(std::move(message), std::make_shared<E>(std::move(cause)));
    }

    std::string const& message() const { return m_message; }

    std::string display() const override { return m_message; }
    std::string debug() const override;
    korvel_common::Error const* cause() const override { return m_cause.get(); }

private:
    DataDirError(std::string message, std::shared_ptr<korvel_common::Error const> cause)
        : m_message(std::move(message)), m_cause(std::move(cause))
    {}

    std::string m_message;
    std::shared_ptr<korvel_common::Error const> m_cause;
};

template<typename T>
using DataDirResult = std::expected<T, DataDirError>;

} // namespace korvel_core::storage
