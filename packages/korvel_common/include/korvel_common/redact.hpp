#pragma once

// Log lines carry no secrets: URLs lose their user information and the
// values of their query parameters, and headers that carry credentials lose
// their values.

#include <string>
#include <string_view>

namespace korvel_common {

inline constexpr std::string_view redacted = "REDACTED";

// "https://user:pw@host/p?token=abc&x" becomes "https://REDACTED@host/p?token=REDACTED&x".
// Text that is not a URL with a scheme is returned unchanged.
std::string redact_url(std::string_view url);

bool is_secret_header(std::string_view name);
// The header's value, or "REDACTED" for a header that carries credentials.
std::string redact_header_value(std::string_view name, std::string_view value);

} // namespace korvel_common
