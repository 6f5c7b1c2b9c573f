#include "korvel_net/error/net_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace korvel_net {
namespace {

using error::ClientError;
using error::TransferFault;

ClientError client_error(ClientError::Kind kind, int code, std::string message)
{
    return ClientError(kind, "https://example.com/a", TransferFault(code, std::move(message)));
}

TEST(BodyExcerpt, CollapsesWhiteSpaceAndCutsAtACharacterBoundary)
{
    std::string const a239(239, 'a');
    std::string const a240(240, 'a');
    struct Case {
        char const* name;
        std::string body;
        std::string expected;
    } const cases[] = {
        {"empty body", "", "<empty body>"},
        {"white space only", " \t\r\n  \n", "<non-text body>"},
        {"runs of white space become one space", "  a\r\n\tb  ", "a b"},
        {"no-break space is white space", "one\xC2\xA0two", "one two"},
        {"ideographic space is white space", "x\xE3\x80\x80y", "x y"},
        {"exactly 240 bytes stay whole", a240, a240},
        {"241 bytes are cut to 240 and dotted", a240 + "b", a240 + "..."},
        {"a two-byte character at 239 is not split", a239 + "\xC3\xA9" + "zz", a239 + "..."},
        {"a two-byte character at 240 is left out whole", a240 + "\xC3\xA9" + "zz", a240 + "..."},
        {"invalid UTF-8 shows as replacement characters", "ab\xFF" "cd", "ab\xEF\xBF\xBD" "cd"},
        {"binary bytes are text, not non-text", std::string("\x89PNG\x01\x02", 6), "\xEF\xBF\xBDPNG\x01\x02"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error::body_excerpt(std::string_view(c.body)), c.expected);
        EXPECT_LE(error::body_excerpt(std::string_view(c.body)).size(), 243u);
    }
}

class TextError final : public korvel_common::Error {
public:
    TextError(std::string text, std::shared_ptr<TextError> cause = nullptr)
        : m_text(std::move(text)), m_cause(std::move(cause))
    {}
    std::string display() const override { return m_text; }
    std::string debug() const override { return m_text; }
    korvel_common::Error const* cause() const override { return m_cause.get(); }

private:
    std::string m_text;
    std::shared_ptr<TextError> m_cause;
};

TEST(ErrorChainText, AppendsCausesUnlessTheTextAlreadyEndsWithThem)
{
    EXPECT_EQ(error::error_chain_text(TextError("A", std::make_shared<TextError>("B"))), "A: B");
    EXPECT_EQ(error::error_chain_text(TextError("request failed: B", std::make_shared<TextError>("B"))),
              "request failed: B");
    auto c = std::make_shared<TextError>("C");
    EXPECT_EQ(error::error_chain_text(TextError("A", std::make_shared<TextError>("B", c))), "A: B: C");
}

TEST(TransportFailureClass, FirstMatchingWordListDecidesIgnoringAsciiCase)
{
    using Class = error::TransportFailureClass;
    struct Case {
        char const* name;
        int code;
        std::string message;
        Class expected;
    } const cases[] = {
        {"certificate beats dns", 0, "Certificate problem after DNS error", Class::Certificate},
        {"handshake words", 0, "TLS HANDSHAKE failed", Class::Handshake},
        {"name lookup words", 0, "Name or service not known", Class::NameResolution},
        {"anything else", 0, "Connection reset by peer", Class::Other},
        {"peer verification code", 60, "SSL peer certificate or SSH remote key was not OK", Class::Certificate},
        {"TLS connect code", 35, "OpenSSL SSL_connect: error", Class::Handshake},
        {"unresolved host code", 6, "Could not resolve host: nowhere.invalid", Class::NameResolution},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error::transport_failure_class(client_error(ClientError::Kind::Request, c.code, c.message)),
                  c.expected);
    }
}

TEST(NetErrorDisplay, EveryVariantShowsItsFixedTemplate)
{
    std::string const body = "<html> Not Found </html>";
    std::span<std::uint8_t const> bytes(reinterpret_cast<std::uint8_t const*>(body.data()), body.size());
    struct Case {
        char const* name;
        NetError error;
        std::string expected;
    } const cases[] = {
        {"transport error is its chain",
         NetError(client_error(ClientError::Kind::Connect, 7, "Failed to connect to example.com port 443")),
         "error sending request for url (https://example.com/a): Failed to connect to example.com port 443"},
        {"file error",
         NetError(vellaio::VellaIOError::path_io(korvel_common::IoError::from_os(ENOENT), "/tmp/x")),
         "IO Error: An error occurred whilst accessing path '/tmp/x': No such file or directory (os error 2)"},
        {"decode failure from a cached document has an empty url",
         NetError::deserialize("missing field `fixes`", "Ravelstone", "", 200, {}),
         "Failed to parse Ravelstone from  (HTTP 200): missing field `fixes`; body starts: <empty body>"},
        {"status shows the number alone", NetError::http_status(404, "https://example.com/a", bytes),
         "HTTP 404 from https://example.com/a: <html> Not Found </html>"},
        {"serialize", NetError(NetError::SerializeError{"invalid UTF-8 byte at index 0: 0xFF"}),
         "Failed to serialize request body: invalid UTF-8 byte at index 0: 0xFF"},
        {"hash mismatch", NetError(NetError::HashMismatch{"/d/client.jar", "SHA-1 aa", "bb"}),
         "/d/client.jar has SHA-1 bb, expected SHA-1 aa"},
        {"incomplete body", NetError(NetError::IncompleteBody{"https://x/f (range 0-9)", 10, 4}),
         "https://x/f (range 0-9) ended after 4 of 10 bytes"},
        {"consent", NetError::consent_required("https://share.vellastra.net/x"),
         "Korvel did not contact https://share.vellastra.net/x because the Terms of Service and Privacy Policy "
         "were declined. Accept them in Settings to turn Vellastra services back on."},
        {"url", NetError::url_parse("invalid format"), "Invalid URL: invalid format"},
        {"header name", NetError(NetError::InvalidHeaderName{}), "Invalid HTTP header name: invalid HTTP header name"},
        {"header value", NetError(NetError::InvalidHeaderValue{}),
         "Invalid HTTP header value: failed to parse header value"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.expected);
        EXPECT_EQ(fmt::format("{}", c.error), c.expected);
    }
}

TEST(NetErrorDebug, NamesTheVariantAndItsFields)
{
    EXPECT_EQ(fmt::format("{:?}", NetError::http_status(503, "https://a/", {})),
              R"(HttpStatus { status: 503, url: "https://a/", snippet: "<empty body>" })");
    EXPECT_EQ(fmt::format("{:?}", NetError::consent_required("https://vellastra.net/")),
              R"(ConsentRequired { url: "https://vellastra.net/" })");
}

TEST(NetErrorTransient, NetworkAndMachineFailuresOnly)
{
    using korvel_common::IoError;
    struct Case {
        char const* name;
        NetError error;
        bool expected;
    } const cases[] = {
        {"time-out", NetError(client_error(ClientError::Kind::Timeout, 28, "timed out")), true},
        {"refused connection", NetError(client_error(ClientError::Kind::Connect, 7, "refused")), true},
        {"certificate", NetError(client_error(ClientError::Kind::Request, 0, "bad certificate")), true},
        {"handshake", NetError(client_error(ClientError::Kind::Request, 0, "handshake failure")), true},
        {"name lookup alone", NetError(client_error(ClientError::Kind::Request, 0, "dns error: no record found")),
         false},
        {"other transport", NetError(client_error(ClientError::Kind::Body, 18, "transfer closed")), false},
        {"status", NetError::http_status(503, "https://a/", {}), false},
        {"consent", NetError::consent_required("https://vellastra.net/"), false},
        {"decode", NetError::deserialize("x", "T", "", 200, {}), false},
        {"reset file I/O", NetError(vellaio::VellaIOError::path_io(IoError::from_os(ECONNRESET), "/x")), true},
        {"disk full", NetError(vellaio::VellaIOError(IoError::from_os(ENOSPC))), true},
        {"missing file", NetError(vellaio::VellaIOError::path_io(IoError::from_os(ENOENT), "/x")), false},
        {"json file error",
         NetError(vellaio::VellaIOError::json_parse(vellaio::JsonError("expected value"), "/x.json")), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.is_transient(), c.expected);
    }
}

} // namespace
} // namespace korvel_net
