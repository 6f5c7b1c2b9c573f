#include "korvel_auth/store.hpp"

#include "korvel_auth/offline.hpp"
#include "korvel_auth/service.hpp"
#include "korvel_auth/shared_store.hpp"
#include "support.hpp"

#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <sys/stat.h>

#include <fstream>

namespace korvel_auth::testing {
namespace {

using korvel_testing::read_text;
using korvel_testing::TempDir;
using korvel_testing::write_text;

TokenSealer::Key test_key(std::uint8_t fill)
{
    TokenSealer::Key key{};
    key.fill(fill);
    return key;
}

// Nonces counting up from zero, so that sealed values are reproducible.
TokenSealer counting_sealer()
{
    auto counter = std::make_shared<std::uint8_t>(0);
    return TokenSealer(test_key(7), KeyHome::KeyFile, [counter](std::span<std::uint8_t> nonce) {
        std::fill(nonce.begin(), nonce.end(), 0);
        nonce[0] = (*counter)++;
    });
}

MinecraftAccount microsoft(char const* id, char const* name)
{
    MinecraftAccount account;
    account.id = *parse_uuid(id);
    account.username = name;
    account.access_token = std::string("game-token-of-") + name;
    account.refresh_token = std::string("refresh-token-of-") + name;
    account.expires = TEST_NOW + std::chrono::hours(24);
    return account;
}

CredentialsStore sample_store()
{
    CredentialsStore store;
    auto alex = microsoft("3f1e9d2c-8b7a-4c6d-9e5f-0a1b2c3d4e5f", "Alex");
    auto signed_out = microsoft("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d", "Zed");
    signed_out.access_token.clear();
    signed_out.signed_out = true;
    auto offline = offline::offline_account("jeb_", TEST_NOW);
    store.users.emplace(alex.id, alex);
    store.users.emplace(signed_out.id, signed_out);
    store.users.emplace(offline.id, offline);
    store.default_user = alex.id;
    return store;
}

int mode_of(std::filesystem::path const& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return static_cast<int>(info.st_mode & 07777);
}

TEST(AuthFile, FormatIsPinnedByAGoldenFile)
{
    auto text = store::to_json(sample_store(), counting_sealer());
    auto golden = read_text(std::filesystem::path(KORVEL_SOURCE_DIR) / "packages/korvel_auth/tests/data/auth_golden.json");
    EXPECT_EQ(text, golden);
}

TEST(AuthFile, RoundTripsEveryFieldAndSealsTheTokens)
{
    auto sealer = counting_sealer();
    auto store = sample_store();
    auto text = store::to_json(store, sealer);
    EXPECT_EQ(text.find("game-token-of-Alex"), std::string::npos);
    EXPECT_EQ(text.find("refresh-token-of-"), std::string::npos);
    auto parsed = store::from_json(text, sealer);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->unopened, 0u);
    EXPECT_EQ(parsed->store.users, store.users);
    EXPECT_EQ(parsed->store.default_user, store.default_user);
}

TEST(AuthFile, TokensSealedWithAnotherKeyLoadSignedOutWithoutTokens)
{
    auto text = store::to_json(sample_store(), counting_sealer());
    TokenSealer other(test_key(9), KeyHome::KeyFile);
    auto parsed = store::from_json(text, other);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->unopened, 2u);
    auto const& alex = parsed->store.users.at(*parse_uuid("3f1e9d2c-8b7a-4c6d-9e5f-0a1b2c3d4e5f"));
    EXPECT_TRUE(alex.signed_out);
    EXPECT_TRUE(alex.access_token.empty());
    EXPECT_TRUE(alex.refresh_token.empty());
}

TEST(AuthFile, SealedValuesDoNotOpenWhenTampered)
{
    TokenSealer sealer(test_key(1), KeyHome::KeyFile);
    auto sealed = sealer.seal("secret");
    ASSERT_TRUE(sealed.starts_with("sealed:v1:"));
    EXPECT_EQ(sealer.open(sealed), "secret");
    auto tampered = sealed;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(sealer.open(tampered).has_value());
    EXPECT_FALSE(sealer.open("secret").has_value());
    EXPECT_EQ(sealer.seal(""), "");
}

class AuthStore : public korvel_testing::RuntimeTest {
protected:
    TempDir home;
    std::filesystem::path auth_file = home / "auth.json";
    TokenSealer sealer{test_key(3), KeyHome::KeyFile};
};

TEST_F(AuthStore, MissingFileIsAnEmptyStore)
{
    auto loaded = run(store::load(auth_file, sealer));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->users.empty());
    EXPECT_FALSE(loaded->default_user.has_value());
}

TEST_F(AuthStore, DamagedFileIsAnEmptyStoreAndIsKeptAside)
{
    struct Case {
        char const* name;
        std::string text;
    };
    Case const cases[] = {
        {"not JSON", "{\"users\": {"},
        {"an account with a bad id",
         R"({"version":1,"token_key":"file","default_user":null,"users":{"x":{"id":"x","username":"a","type":"offline","access_token":"","refresh_token":"","expires":"2024-05-01T12:00:00Z","signed_out":false}}})"},
        {"an unknown version", R"({"version":2,"users":{}})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(auth_file, c.text);
        korvel_testing::LogCapture capture("korvel_auth=warn");
        auto loaded = run(store::load(auth_file, sealer));
        ASSERT_TRUE(loaded.has_value());
        EXPECT_TRUE(loaded->users.empty());
        EXPECT_TRUE(capture.contains("failed to read auth file: "));
        EXPECT_EQ(read_text(home / "auth.json.corrupt"), c.text);
        EXPECT_FALSE(std::filesystem::exists(auth_file));
    }
}

TEST_F(AuthStore, NoPathIsThePathsError)
{
    auto loaded = run(store::load(std::nullopt, sealer));
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(), "Could not resolve launcher data directory");
}

TEST_F(AuthStore, SavedFileIsReadableByItsOwnerOnly)
{
    ASSERT_TRUE(run(store::save(auth_file, sample_store(), sealer)).has_value());
    EXPECT_EQ(mode_of(auth_file), 0600);
    auto loaded = run(store::load(auth_file, sealer));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->users, sample_store().users);

    // A folder made for it is the owner's alone.
    auto nested = home / "fresh" / "auth.json";
    ASSERT_TRUE(run(store::save(nested, sample_store(), sealer)).has_value());
    EXPECT_EQ(mode_of(nested.parent_path()), 0700);
}

TEST_F(AuthStore, AFailedWriteLeavesTheOldFile)
{
    ASSERT_TRUE(run(store::save(auth_file, sample_store(), sealer)).has_value());
    auto before = read_text(auth_file);
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime child({.worker_threads = 1, .max_blocking_threads = 2});
        auto saved = child.block_on(store::save(auth_file, CredentialsStore{}, sealer));
        if (saved) {
            report("saved");
            return 1;
        }
        report(saved.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_TRUE(outcome.output.find("Permission denied (os error 13)") != std::string::npos) << outcome.output;
    EXPECT_EQ(read_text(auth_file), before);
}

TEST_F(AuthStore, OpeningTheServiceKeepsTokensAcrossRestarts)
{
    auto open_service = [&] {
        service::AuthConfig config;
        config.auth_file = auth_file;
        config.endpoints = fake_endpoints();
        auto [sender, events] = korvel_events::bus::channel();
        (void)events;
        return run(service::AuthService::open(std::move(config), make_context({}, std::make_shared<InstantClock>()),
                                              sender, nullptr));
    };
    auto first = open_service();
    ASSERT_TRUE(first.has_value()) << first.error().display();
    auto alex = microsoft("3f1e9d2c-8b7a-4c6d-9e5f-0a1b2c3d4e5f", "Alex");
    ASSERT_TRUE(run(store::commit_refreshed_account((*first)->shared_store(), alex)).has_value());
    EXPECT_EQ(mode_of(home / "auth.key"), 0600);
    EXPECT_EQ(read_text(auth_file).find("game-token-of-Alex"), std::string::npos);

    auto second = open_service();
    ASSERT_TRUE(second.has_value());
    auto found = run((*second)->find_account(alex.id));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, alex);
}

TEST(OfflineUuid, IsTheVersion3UuidOfTheName)
{
    struct Case {
        char const* name;
        char const* id;
    };
    Case const cases[] = {
        {"Notch", "b50ad385-829d-3141-a216-7e7d7539ba7f"},
        {"Steve", "5627dd98-e6be-3c21-b8a8-e92344183641"},
        {"steve", "53909932-f794-33c0-9329-948045a4c1ce"},
        {"", "fc5bc365-aedf-30a8-8b89-04e462e29bde"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = uuid_text(offline::offline_uuid(c.name));
        EXPECT_EQ(text, c.id);
        EXPECT_EQ(text[14], '3');
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    }
    auto account = offline::offline_account("Steve", TEST_NOW);
    EXPECT_EQ(account.kind, AccountKind::Offline);
    EXPECT_EQ(account.expires, TEST_NOW + std::chrono::seconds(315'360'000));
    EXPECT_TRUE(account.access_token.empty());
    EXPECT_TRUE(account.refresh_token.empty());
}

class AccountRules : public korvel_testing::RuntimeTest {
protected:
    std::shared_ptr<service::AuthService> make(CredentialsStore contents)
    {
        service::AuthConfig config;
        config.auth_file = home / "auth.json";
        config.endpoints = fake_endpoints();
        auto context = make_context({}, std::make_shared<InstantClock>());
        auto [sender, events] = korvel_events::bus::channel();
        receiver = std::make_unique<korvel_events::EventReceiver>(std::move(events));
        return service::AuthService::create(std::move(contents), TokenSealer(test_key(5), KeyHome::KeyFile),
                                            std::move(config), std::move(context), sender);
    }
    CredentialsStore on_disk()
    {
        auto loaded = run(store::load(home / "auth.json", TokenSealer(test_key(5), KeyHome::KeyFile)));
        EXPECT_TRUE(loaded.has_value());
        return loaded ? *loaded : CredentialsStore{};
    }

    TempDir home;
    std::unique_ptr<korvel_events::EventReceiver> receiver;
};

TEST_F(AccountRules, OfflineAccountChecksRunInOrder)
{
    struct Case {
        char const* name;
        bool with_microsoft;
        std::string username;
        std::string error;
    };
    Case const cases[] = {
        {"no Microsoft account comes first, even for a bad name", false, "x",
         "offline mode requires at least one Microsoft account to be signed in"},
        {"two characters", true, "ab", "invalid offline username: username must be 3-16 characters"},
        {"seventeen characters", true, "abcdefghijklmnopq",
         "invalid offline username: username must be 3-16 characters"},
        {"a hyphen", true, "bad-name", "invalid offline username: username may only contain letters, digits, and "
                                       "underscores"},
        {"the name of a stored account in another case", true, "ALEX", "account already exists for username ALEX"},
        {"sixteen letters, digits and underscores", true, "Abc_def_123_4567", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CredentialsStore contents;
        if (c.with_microsoft) {
            auto alex = microsoft("3f1e9d2c-8b7a-4c6d-9e5f-0a1b2c3d4e5f", "alex");
            alex.signed_out = true; // a signed-out Microsoft account counts
            contents.users.emplace(alex.id, alex);
            contents.default_user = alex.id;
        }
        auto service = make(contents);
        auto added = run(service->add_offline_account(c.username));
        if (c.error.empty()) {
            ASSERT_TRUE(added.has_value()) << added.error().display();
            EXPECT_EQ(added->id, offline::offline_uuid(c.username));
            EXPECT_EQ(on_disk().users.size(), 2u);
            EXPECT_EQ(on_disk().default_user, contents.default_user);
        } else {
            ASSERT_FALSE(added.has_value());
            EXPECT_EQ(added.error().display(), c.error);
        }
    }
}

TEST_F(AccountRules, RemovingTheDefaultPassesItOnAndAbsentIdsAreFine)
{
    auto store = sample_store();
    auto alex = *parse_uuid("3f1e9d2c-8b7a-4c6d-9e5f-0a1b2c3d4e5f");
    auto service = make(store);
    ASSERT_TRUE(run(service->remove_account(alex)).has_value());
    auto after = on_disk();
    EXPECT_EQ(after.users.size(), 2u);
    ASSERT_TRUE(after.default_user.has_value());
    EXPECT_TRUE(after.users.contains(*after.default_user));

    ASSERT_TRUE(run(service->remove_account(alex)).has_value());
    for (auto const& [id, account] : on_disk().users)
        ASSERT_TRUE(run(service->remove_account(id)).has_value());
    EXPECT_FALSE(on_disk().default_user.has_value());
    EXPECT_TRUE(on_disk().users.empty());
}

TEST_F(AccountRules, DefaultAccountIsTheDefaultElseTheFirstElseNone)
{
    auto store = sample_store();
    auto service = make(store);
    auto chosen = run(service->default_account());
    ASSERT_TRUE(chosen.has_value() && chosen->has_value());
    EXPECT_EQ((*chosen)->username, "Alex");

    ASSERT_TRUE(run(service->set_default_account(std::nullopt)).has_value());
    EXPECT_FALSE(on_disk().default_user.has_value());
    chosen = run(service->default_account());
    ASSERT_TRUE(chosen.has_value() && chosen->has_value());
    EXPECT_TRUE(store.users.contains((*chosen)->id));

    auto unknown = *parse_uuid("00000000-0000-4000-8000-000000000001");
    auto refused = run(service->set_default_account(unknown));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "account 00000000-0000-4000-8000-000000000001 is not registered");

    auto empty = make(CredentialsStore{});
    auto none = run(empty->default_account());
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

TEST_F(AccountRules, OfflinePlayNeedsAMicrosoftAccountAtLaunchOnly)
{
    auto steve = offline::offline_account("Steve", TEST_NOW);
    CredentialsStore contents;
    contents.users.emplace(steve.id, steve);
    auto service = make(contents);
    auto chosen = run(service->default_account());
    ASSERT_TRUE(chosen.has_value() && chosen->has_value());
    EXPECT_EQ((*chosen)->username, "Steve");
    auto launch = run(service->account_for_launch(steve.id));
    ASSERT_FALSE(launch.has_value());
    EXPECT_EQ(launch.error().display(), "offline mode requires at least one Microsoft account to be signed in");

    auto with_microsoft = sample_store();
    with_microsoft.users.emplace(steve.id, steve);
    auto allowed = make(with_microsoft);
    auto ready = run(allowed->account_for_launch(steve.id));
    ASSERT_TRUE(ready.has_value()) << ready.error().display();
    EXPECT_EQ(*ready, steve);
}

} // namespace
} // namespace korvel_auth::testing
