#include "korvel_fake_world/test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace korvel_fake_world {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, char const* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

KeyPtr new_key()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, std::string const& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr new_cert(EVP_PKEY* key, std::string const& common_name, long serial)
{
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate allocation");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>(common_name.c_str()), -1, -1, 0);
    return cert;
}

std::string cert_pem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

std::string key_pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

} // namespace

struct TestCa::Keys {
    KeyPtr key;
    CertPtr cert;
};

TestCa::TestCa() : m_keys(std::make_unique<Keys>())
{
    m_keys->key = new_key();
    m_keys->cert = new_cert(m_keys->key.get(), "Brindlecourt Test CA", 1);
    X509* cert = m_keys->cert.get();
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert, cert, NID_subject_key_identifier, "hash");
    check(X509_sign(cert, m_keys->key.get(), EVP_sha256()) > 0, "CA signature");
    m_ca_pem = cert_pem(cert);
}

TestCa::~TestCa() = default;

TestCa const& TestCa::shared()
{
    static TestCa const ca;
    return ca;
}

std::vector<std::string> TestCa::default_names()
{
    return {"localhost",        "curseforge.com",      "*.curseforge.com",    "forgecdn.net",
            "*.forgecdn.net",   "vellastra.net",       "*.vellastra.net",     "*.share.vellastra.net",
            "sentry.io",        "*.sentry.io",         "*.ingest.sentry.io",  "modrinth.com",
            "*.modrinth.com",   "*.mojang.com",        "*.minecraft.net",     "*.minecraftservices.com",
            "*.gstatic.com",    "*.githubusercontent.com", "*.adoptium.net",  "*.azul.com",
            "*.bell-sw.com",    "*.example.com",       "example.com",         "*.example.net",
            "curseforge.com.example.net", "notcurseforge.com", "evilvellastra.net"};
}

ServerIdentity TestCa::issue(std::vector<std::string> const& dns_names) const
{
    static std::atomic<long> serial{100};
    KeyPtr key = new_key();
    CertPtr cert = new_cert(key.get(), dns_names.empty() ? "localhost" : dns_names.front(), serial++);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(m_keys->cert.get()));
    std::string alt_names = "IP:127.0.0.1";
    for (auto const& name : dns_names)
        alt_names += ",DNS:" + name;
    add_extension(cert.get(), m_keys->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), m_keys->cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), m_keys->cert.get(), NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), m_keys->cert.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), m_keys->cert.get(), NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), m_keys->cert.get(), NID_subject_alt_name, alt_names);
    check(X509_sign(cert.get(), m_keys->key.get(), EVP_sha256()) > 0, "server signature");
    return ServerIdentity{cert_pem(cert.get()), key_pem(key.get())};
}

} // namespace korvel_fake_world
