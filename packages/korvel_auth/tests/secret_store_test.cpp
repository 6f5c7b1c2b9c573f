#include "korvel_platform/secret_store.hpp"

#include "korvel_auth/sealing.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

namespace korvel_auth {
namespace {

using korvel_platform::secrets::open_secret_store;
using korvel_platform::secrets::SecretStoreOptions;
using korvel_testing::TempDir;

constexpr char const* CHILD_MARK = "KORVEL_SECRET_SERVICE_CHILD";
// The child's exit code when the keyring daemon cannot start.
constexpr int NO_DAEMON = 77;

int mode_of(std::filesystem::path const& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return static_cast<int>(info.st_mode & 07777);
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    explicit ScopedEnv(char const* name) : m_name(name)
    {
        if (char const* value = std::getenv(name))
            m_value = value;
    }
    ~ScopedEnv()
    {
        if (m_value)
            ::setenv(m_name, m_value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    char const* m_name;
    std::optional<std::string> m_value;
};

// Runs inside a private session bus with an unlocked keyring (see below).
TEST(SecretServiceChild, DISABLED_StoresAndFindsTheTokenKey)
{
    if (!std::getenv(CHILD_MARK))
        GTEST_SKIP() << "runs only inside the session that SecretService.RealKeyringHoldsTheTokenKey starts";
    auto store = open_secret_store(SecretStoreOptions{"BrindlecourtTest", {}});
    ASSERT_TRUE(store.has_value()) << store.error();
    auto& secrets = **store;
    EXPECT_EQ(secrets.kind(), "secret-service");

    ASSERT_TRUE(secrets.store("probe", "Brindlecourt test", "first").has_value());
    ASSERT_TRUE(secrets.store("probe", "Brindlecourt test", "second").has_value());
    EXPECT_EQ(secrets.lookup("probe").value(), std::optional<std::string>("second"));
    ASSERT_TRUE(secrets.remove("probe").has_value());
    EXPECT_EQ(secrets.lookup("probe").value(), std::nullopt);

    TempDir home;
    auto key_file = home / "auth.key";
    auto first = open_sealer_blocking(&secrets, key_file);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(first->home(), KeyHome::SecretStore);
    EXPECT_EQ(first->home_name(), "secret-service");
    EXPECT_FALSE(std::filesystem::exists(key_file));
    auto stored_key = secrets.lookup(TOKEN_KEY_NAME);
    ASSERT_TRUE(stored_key.has_value() && stored_key->has_value());

    // A second start finds the same key: what one sealed, the other opens.
    auto second = open_sealer_blocking(&secrets, key_file);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->open(first->seal("refresh-token")), "refresh-token");
}

TEST(SecretService, RealKeyringHoldsTheTokenKey)
{
    if (std::system("command -v dbus-run-session >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1") !=
        0)
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    TempDir home;
    auto log = home / "child.log";
    // A private session bus, a keyring daemon unlocked with a test password
    // in a private home, and this binary running only the child test in it.
    std::string const command =
        "env HOME='" + home.path().string() + "' XDG_DATA_HOME='" + (home / "data").string() +
        "' XDG_RUNTIME_DIR='" + (home / "run").string() + "' " + CHILD_MARK +
        "=1 dbus-run-session -- sh -c 'mkdir -p \"$XDG_RUNTIME_DIR\" && chmod 700 \"$XDG_RUNTIME_DIR\" && "
        "printf %s test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit " +
        std::to_string(NO_DAEMON) +
        "; exec /proc/" + std::to_string(::getpid()) +
        "/exe --gtest_also_run_disabled_tests --gtest_filter=SecretServiceChild.DISABLED_StoresAndFindsTheTokenKey' "
        ">'" + log.string() + "' 2>&1";
    int const status = std::system(command.c_str());
    std::ifstream in(log);
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << output;
    if (WEXITSTATUS(status) == NO_DAEMON)
        GTEST_SKIP() << "the keyring daemon could not start in a private session: " << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(SecretService, WithoutASessionBusTheKeyLivesInAPrivateFile)
{
    ScopedEnv keep("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto store = open_secret_store(SecretStoreOptions{"BrindlecourtTest", {}});
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), "no D-Bus session bus");

    TempDir home;
    auto key_file = home / "auth.key";
    korvel_testing::LogCapture logs("korvel_auth=warn");
    auto first = open_sealer_blocking(nullptr, key_file);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(first->home_name(), "file");
    EXPECT_EQ(mode_of(key_file), 0600);
    auto second = open_sealer_blocking(nullptr, key_file);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->open(first->seal("refresh-token")), "refresh-token");

    auto lines = logs.lines();
    auto said = std::count_if(lines.begin(), lines.end(), [](std::string const& line) {
        return line.find("sign-in tokens are protected by file permissions only") != std::string::npos;
    });
    EXPECT_EQ(said, 1);
}

} // namespace
} // namespace korvel_auth
