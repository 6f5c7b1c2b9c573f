#pragma once

// The terms-consent gate. While the user has declined the terms of service
// and the privacy policy, no request goes to the makers' services (their
// domain and every host under it, except the metadata, data and status hosts)
// or to the error-reporting service. The flag is process-wide; a change takes
// effect for the next request, the next retry and the next redirect hop.

#include <string_view>

namespace korvel_net::service {

// Stores whether the user declined (sequentially consistent).
void set_consent_declined(bool declined);
bool consent_declined();

// True when a request to this URL must not be sent. While consent is not
// declined the URL is not even parsed; while it is, a URL that does not parse
// or has no host is withheld (the gate fails closed).
bool withheld_by_consent(std::string_view url);

// The host test: trailing dots removed, ASCII lower-cased; exempt hosts by
// whole name, gated domains by whole name or as a "."-suffix.
bool host_needs_consent(std::string_view host);

} // namespace korvel_net::service
