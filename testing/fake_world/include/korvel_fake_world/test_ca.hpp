#pragma once

// A certificate authority made at test time, and a server certificate it
// signed for a list of host names, so that TLS is checked for real (peer and
// host name) while every name is served from 127.0.0.1.

#include <memory>
#include <string>
#include <vector>

namespace korvel_fake_world {

struct ServerIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};

class TestCa {
public:
    // Made once per process: generating keys is the slow part.
    static TestCa const& shared();

    // The CA certificate, for the client's trust store.
    std::string const& ca_pem() const { return m_ca_pem; }
    // A server certificate for the given DNS names (wildcards allowed) and 127.0.0.1.
    ServerIdentity issue(std::vector<std::string> const& dns_names) const;
    // The names the shared server certificate covers: the outside services of
    // the launcher by their real names, and localhost.
    static std::vector<std::string> default_names();

    TestCa(TestCa const&) = delete;
    TestCa& operator=(TestCa const&) = delete;
    ~TestCa();

private:
    TestCa();
    struct Keys;
    std::unique_ptr<Keys> m_keys;
    std::string m_ca_pem;
};

} // namespace korvel_fake_world
