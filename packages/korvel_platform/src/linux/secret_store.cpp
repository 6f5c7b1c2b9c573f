#include "korvel_platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <cstdlib>

namespace korvel_platform::secrets {

namespace {

SecretSchema const* schema()
{
    static SecretSchema const SCHEMA = {
        "net.vellastra.Brindlecourt.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &SCHEMA;
}

std::string take_message(GError* error)
{
    std::string message = error && error->message ? error->message : "unknown Secret Service error";
    if (error)
        g_error_free(error);
    return message;
}

class SecretServiceStore final : public SecretStore {
public:
    explicit SecretServiceStore(std::string application) : m_application(std::move(application)) {}

    std::expected<std::optional<std::string>, std::string> lookup(std::string_view name) override
    {
        std::string const key(name);
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "application", m_application.c_str(),
                                                    "name", key.c_str(), nullptr);
        if (error)
            return std::unexpected(take_message(error));
        if (!secret)
            return std::optional<std::string>{};
        std::string value(secret);
        secret_password_free(secret);
        return std::optional<std::string>(std::move(value));
    }

    std::expected<void, std::string> store(std::string_view name, std::string_view label,
                                           std::string_view secret) override
    {
        std::string const key(name);
        std::string const text(label);
        std::string const value(secret);
        GError* error = nullptr;
        gboolean const stored =
            secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, text.c_str(), value.c_str(), nullptr,
                                       &error, "application", m_application.c_str(), "name", key.c_str(), nullptr);
        if (error || !stored)
            return std::unexpected(take_message(error));
        return {};
    }

    std::expected<void, std::string> remove(std::string_view name) override
    {
        std::string const key(name);
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "application", m_application.c_str(), "name",
                                   key.c_str(), nullptr);
        if (error)
            return std::unexpected(take_message(error));
        return {};
    }

    std::string_view kind() const override { return "secret-service"; }

private:
    std::string m_application;
};

} // namespace

std::expected<std::unique_ptr<SecretStore>, std::string> open_secret_store(SecretStoreOptions options)
{
    // Without a session bus libsecret would try to start one through X11.
    char const* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        return std::unexpected(std::string("no D-Bus session bus"));
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error || !service)
        return std::unexpected(take_message(error));
    g_object_unref(service);
    return std::make_unique<SecretServiceStore>(std::move(options.application));
}

} // namespace korvel_platform::secrets
