#pragma once

// The self-updater's error: a text, and the error that caused it.

#include <korvel_common/error.hpp>
#include <memory>
#include <string>

namespace korvel_app::updater {

class UpdateError final : public korvel_common::Error {
public:
    explicit UpdateError(std::string message, std::shared_ptr<korvel_common::Error const> source = nullptr)
        : m_message(std::move(message)), m_source(std::move(source)) {}

    std::string display() const override { return m_message; }
    std::string debug() const override;
    Error const* cause() const override { return m_source.get(); }

private:
    std::string m_message;
    std::shared_ptr<korvel_common::Error const> m_source;
};

} // namespace korvel_app::updater
