#pragma once

// The HTTP client's own error: what failed (building the client, connecting,
// a time-out, a redirect, sending, reading the body), the URL of the request,
// and the transfer library's description of the fault as its cause.

#include <korvel_common/error.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace korvel_net::error {

// The transfer library's description of one failure, with its numeric code
// (0 when the failure was found by this client rather than by the library).
class TransferFault final : public korvel_common::Error {
public:
    TransferFault(int code, std::string message) : m_code(code), m_message(std::move(message)) {}
    int code() const { return m_code; }
    std::string display() const override { return m_message; }
    std::string debug() const override;

private:
    int m_code;
    std::string m_message;
};

class ClientError final : public korvel_common::Error {
public:
    enum class Kind : std::uint8_t {
        // The client could not be built.
        Builder,
        // The TCP or TLS connection never came up (including name lookup).
        Connect,
        // A connect, read or whole-request time-out.
        Timeout,
        // A redirect that may not be followed (too many, or to a refused scheme).
        Redirect,
        // Sending the request or receiving the head failed otherwise.
        Request,
        // Reading the body failed.
        Body,
        // The body is larger than the reader's limit.
        BodyTooLarge,
    };

    ClientError(Kind kind, std::string url, TransferFault fault)
        : m_kind(kind), m_url(std::move(url)), m_fault(std::make_shared<TransferFault>(std::move(fault)))
    {}

    Kind kind() const { return m_kind; }
    std::string const& url() const { return m_url; }
    TransferFault const& fault() const { return *m_fault; }
    bool is_timeout() const { return m_kind == Kind::Timeout; }
    bool is_connect() const { return m_kind == Kind::Connect; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override { return m_fault.get(); }

private:
    Kind m_kind;
    std::string m_url;
    std::shared_ptr<TransferFault const> m_fault;
};

std::string_view client_error_kind_name(ClientError::Kind kind);

} // namespace korvel_net::error
