#include "korvel_net/service/consent.hpp"

#include "korvel_net/service/endpoints.hpp"
#include "url_parts.hpp"

#include <array>
#include <atomic>

namespace korvel_net::service {

namespace {

std::atomic<bool> g_consent_declined{false};

constexpr std::array<std::string_view, 3> EXEMPT_HOSTS = {endpoints::METADATA_HOST, endpoints::DATA_HOST,
                                                          endpoints::STATUS_HOST};
constexpr std::array<std::string_view, 2> GATED_DOMAINS = {endpoints::MAKERS_DOMAIN, endpoints::ERROR_REPORTING_DOMAIN};

} // namespace

void set_consent_declined(bool declined) { g_consent_declined.store(declined, std::memory_order_seq_cst); }

bool consent_declined() { return g_consent_declined.load(std::memory_order_relaxed); }

bool host_needs_consent(std::string_view host)
{
    while (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    std::string const name = detail::ascii_lower(host);
    for (auto exempt : EXEMPT_HOSTS)
        if (name == exempt)
            return false;
    for (auto domain : GATED_DOMAINS) {
        if (name == domain)
            return true;
        if (name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

bool withheld_by_consent(std::string_view url)
{
    if (!consent_declined())
        return false;
    auto parts = detail::url_parts(url);
    if (!parts || parts->host.empty())
        return true;
    return host_needs_consent(parts->host);
}

} // namespace korvel_net::service
