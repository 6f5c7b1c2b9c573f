#include "korvel_java/service/provision.hpp"

#include "korvel_java/data/version.hpp"
#include "korvel_java/service/records.hpp"
#include "korvel_java/service/vendor_install.hpp"
#include "support/java_fixtures.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

#include <functional>

namespace korvel_java::service {
namespace {

using namespace korvel_java::testing;
using Kind = JavaVendor::Kind;

// A catalogue that lists what it was given and "installs" by making a fake
// runtime reporting `installed_version`.
class FakeCatalog final : public vendors::VendorCatalog {
public:
    struct Script {
        JavaVendor vendor;
        std::optional<std::string> list_error;
        std::vector<std::uint32_t> majors;
        std::string installed_version;
        Path install_home;
    };
    explicit FakeCatalog(Script script, std::shared_ptr<std::vector<std::string>> calls)
        : m_script(std::move(script)), m_calls(std::move(calls))
    {}

    JavaVendor vendor() const override { return m_script.vendor; }
    Task<JavaResult<std::vector<data::JavaPackage>>> list_packages(std::optional<std::uint32_t>,
                                                                   vendors::VendorContext) const override
    {
        m_calls->push_back("list " + m_script.vendor.display());
        if (m_script.list_error)
            co_return std::unexpected(JavaError::url(*m_script.list_error));
        std::vector<data::JavaPackage> packages;
        for (auto const major : m_script.majors) {
            data::JavaPackage package;
            package.name = fmt::format("{}-{}", m_script.vendor.display(), major);
            package.java_version = {major, 0, 1};
            package.vendor = m_script.vendor;
            packages.push_back(std::move(package));
        }
        co_return packages;
    }
    Task<JavaResult<Path>> install_package(data::JavaPackage package, vendors::VendorContext,
                                           vendors::ProgressTaskRef) const override
    {
        m_calls->push_back("install " + package.name);
        co_return make_fake_runtime(m_script.install_home, m_script.installed_version, true, m_script.vendor.display());
    }

private:
    Script m_script;
    std::shared_ptr<std::vector<std::string>> m_calls;
};

class ProvisionTest : public korvel_testing::RuntimeTest {
public:
    JavaServiceContext context(korvel_events::EventBus bus)
    {
        vendors::VendorContext vendor_context{make_http(), std::move(bus), dir / "java", {}, VendorPlatform::linux_x64()};
        JavaServiceContext ctx{store, std::move(vendor_context), locate::SearchRoots{{dir / "machine"}, {}, {}, {}}, {},
                               nullptr, nullptr};
        ctx.catalogs = [this] {
            vendors::CatalogSet set;
            for (auto const& script : catalogs)
                set.push_back(std::make_unique<FakeCatalog>(script, calls));
            return set;
        };
        return ctx;
    }

    // A recorded runtime whose executable exists and reports what the record says.
    JavaRuntime record(std::string const& name, std::string const& version, bool jdk, JavaVendor vendor)
    {
        auto const java = make_fake_runtime(dir / "recorded" / name, version, jdk, vendor.display());
        JavaRuntime runtime{java.string(), data::parse_java_major(version).value(), version, vendor, "amd64", jdk, 1};
        store->put(runtime);
        return runtime;
    }

    Path located(std::string const& name, std::string const& version, bool jdk, std::string const& vendor = "Fake Vendor")
    {
        return make_fake_runtime(dir / "machine" / name, version, jdk, vendor);
    }

    FakeCatalog::Script catalog(JavaVendor vendor, std::vector<std::uint32_t> majors, std::string version = "17.0.1")
    {
        return {vendor, std::nullopt, std::move(majors), std::move(version), dir / "installed" / vendor.display()};
    }

    korvel_testing::TempDir dir;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::vector<FakeCatalog::Script> catalogs;
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
};

korvel_events::PromptAnswer folder_answer(Path folder)
{
    return {"java.folder", korvel_events::AnswerInput(korvel_events::AnswerFolder{std::move(folder)})};
}
korvel_events::PromptAnswer vendor_answer(std::string vendor)
{
    return {"java.download", korvel_events::AnswerInput(korvel_events::AnswerSelection{std::move(vendor)})};
}

TEST_F(ProvisionTest, DecisionTable)
{
    struct Case {
        char const* name;
        std::function<void(ProvisionTest&)> setup;
        bool search_system;
        bool auto_install;
        PromptAnswerer::Answer answer;
        // The chosen executable relative to the test folder, or the error text.
        std::string chosen;
        std::string error;
        std::size_t questions;
        std::size_t recorded_after;
    };
    std::vector<Case> const cases = {
        {"recorded jdk is taken without searching or asking",
         [](ProvisionTest& t) {
             t.record("zulu-jdk", "17.0.2", true, Kind::Zulu);
             t.located("other-jdk", "17.0.9", true);
         },
         true, false, std::nullopt, "recorded/zulu-jdk/bin/java", "", 0, 1},
        {"preferred vendor's runtime beats another vendor's jdk",
         [](ProvisionTest& t) {
             t.record("ms-jre", "17.0.1", false, Kind::Microsoft);
             t.record("zulu-jdk", "17.0.9", true, Kind::Zulu);
         },
         false, false, std::nullopt, "recorded/ms-jre/bin/java", "", 0, 2},
        {"numbers not text decide among equal records",
         [](ProvisionTest& t) {
             t.record("a", "17.0.9", false, Kind::Zulu);
             t.record("b", "17.0.10", false, Kind::Zulu);
             t.catalogs.clear();
         },
         false, false, std::nullopt, "recorded/b/bin/java", "", 0, 2},
        {"located jdk beats a recorded runtime without one",
         [](ProvisionTest& t) {
             t.record("jre", "17.0.9", false, Kind::Zulu);
             t.located("jdk-17", "17.0.2", true);
         },
         true, false, std::nullopt, "machine/jdk-17/bin/java", "", 0, 2},
        {"recorded runtime beats a located one without a jdk, which is still recorded",
         [](ProvisionTest& t) {
             t.record("jre", "17.0.1", false, Kind::Zulu);
             t.located("newer-jre", "17.0.9", false);
         },
         true, false, std::nullopt, "recorded/jre/bin/java", "", 0, 2},
        {"located runtime of an unreadable version is skipped",
         [](ProvisionTest& t) {
             t.located("odd", "x17", true);
             t.located("jre-17", "17.0.3", false);
         },
         true, false, std::nullopt, "machine/jre-17/bin/java", "", 0, 1},
        {"automatic install asks nobody",
         [](ProvisionTest& t) { t.catalogs = {t.catalog(Kind::Microsoft, {17})}; }, false, true, std::nullopt,
         "installed/Microsoft/bin/java", "", 0, 1},
        {"cancel", [](ProvisionTest&) {}, false, false, std::nullopt, "", "java setup was cancelled", 1, 0},
        {"download from the vendor named by its shown name",
         [](ProvisionTest& t) { t.catalogs = {t.catalog(Kind::Microsoft, {17}), t.catalog(Kind::Adoptium, {17})}; },
         false, false, vendor_answer("Temurin"), "installed/Temurin/bin/java", "", 1, 1},
        {"download from a vendor without a catalogue",
         [](ProvisionTest& t) { t.catalogs = {t.catalog(Kind::Microsoft, {17})}; }, false, false,
         vendor_answer("Acme JDK"), "", "no java package found for major version 17", 1, 0},
        {"download without a vendor takes the first that delivers",
         [](ProvisionTest& t) { t.catalogs = {t.catalog(Kind::Microsoft, {}), t.catalog(Kind::Zulu, {17})}; }, false,
         false, korvel_events::PromptAnswer{"java.download", {}}, "installed/Zulu/bin/java", "", 1, 1},
        {"folder holding a jdk one level down",
         [](ProvisionTest& t) { make_fake_runtime(t.dir / "picked" / "jdk-17", "17.0.5"); }, false, false,
         folder_answer("picked"), "picked/jdk-17/bin/java", "", 1, 1},
        {"folder with another major",
         [](ProvisionTest& t) { make_fake_runtime(t.dir / "picked" / "jdk-8", "1.8.0_402"); }, false, false,
         folder_answer("picked"), "", "selected java is version 8, but version 17 is required", 1, 0},
        {"folder with nothing in it", [](ProvisionTest& t) { std::filesystem::create_directories(t.dir / "picked"); },
         false, false, folder_answer("picked"), "", "selected path is not a valid java installation: {}/picked", 1, 0},
        {"folder choice without a folder", [](ProvisionTest&) {}, false, false,
         korvel_events::PromptAnswer{"java.folder", {}}, "", "java setup was cancelled", 1, 0},
        {"unknown answer id", [](ProvisionTest&) {}, false, false, korvel_events::PromptAnswer{"java.other", {}}, "",
         "prompt answered with an unknown choice 'java.other'", 1, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        store = std::make_shared<MemoryStore>();
        catalogs = {catalog(Kind::Microsoft, {17})};
        c.setup(*this);
        auto answer = c.answer;
        if (answer)
            if (auto* folder = std::get_if<korvel_events::AnswerFolder>(&answer->input))
                folder->folder = dir.path() / folder->folder;
        PromptAnswerer gui(runtime, answer);
        auto const ctx = context(gui.bus());
        auto runtime_or_error = run(prepare(nullptr, ctx, 17, c.search_system, c.auto_install));
        if (c.error.empty()) {
            ASSERT_TRUE(runtime_or_error.has_value()) << runtime_or_error.error().display();
            EXPECT_EQ(runtime_or_error->absolute_path, (dir / c.chosen).string());
        } else {
            ASSERT_FALSE(runtime_or_error.has_value());
            EXPECT_EQ(runtime_or_error.error().display(), fmt::format(fmt::runtime(c.error), dir.path().string()));
        }
        EXPECT_EQ(gui.question_count(), c.questions);
        EXPECT_EQ(store->snapshot().size(), c.recorded_after);
    }
}

TEST_F(ProvisionTest, TheQuestionNamesTheMajorAndOffersDownloadFolderAndCancel)
{
    PromptAnswerer gui(runtime, std::nullopt);
    catalogs.clear();
    auto outcome = run(prepare(nullptr, context(gui.bus()), 8, false, false));
    ASSERT_FALSE(outcome.has_value());
    auto const asked = gui.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Java required");
    EXPECT_EQ(asked[0].body,
              "No Java 8 runtime was found. Download it automatically, choose an existing installation folder, or cancel?");
    EXPECT_EQ(asked[0].cancel_label, "Cancel");
    ASSERT_EQ(asked[0].choices.size(), 2u);
    auto download = korvel_events::PromptChoice("java.download", "Download").with_selection("java-vendor");
    auto folder = korvel_events::PromptChoice::secondary("java.folder", "Choose folder");
    folder.input = korvel_events::PickFolder{"Select a Java 8 installation folder"};
    EXPECT_EQ(asked[0].choices[0], download);
    EXPECT_EQ(asked[0].choices[1], folder);
}

TEST_F(ProvisionTest, AClosedBusIsAnEventsError)
{
    auto [bus, receiver] = korvel_events::bus::channel();
    receiver.close();
    catalogs.clear();
    auto outcome = run(prepare(nullptr, context(bus), 17, false, false));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().display(), "the event bus is closed");
}

TEST_F(ProvisionTest, AutomaticInstallMovesOnAfterAFailedListingAndStopsAfterAMismatch)
{
    korvel_testing::LogCapture log("info");
    PromptAnswerer gui(runtime, std::nullopt);
    auto failing = catalog(Kind::Microsoft, {});
    failing.list_error = "unreachable";
    // Zulu's only package reports Java 21 once installed: registration refuses it.
    catalogs = {failing, catalog(Kind::Zulu, {1}, "21.0.1"), catalog(Kind::Adoptium, {17})};
    auto outcome = run(download_and_register(context(gui.bus()), nullptr, 17));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().display(), "selected java is version 21, but version 17 is required");
    EXPECT_EQ(*calls, (std::vector<std::string>{"list Microsoft", "list Zulu", "install Zulu-1"}));
    EXPECT_TRUE(log.contains("failed to query packages: Invalid URL: unreachable"));
    EXPECT_TRUE(log.contains("downloading Java runtime"));
}

TEST_F(ProvisionTest, AutomaticInstallFailsWithPackageNotFoundWhenNoVendorDelivers)
{
    PromptAnswerer gui(runtime, std::nullopt);
    catalogs = {catalog(Kind::Microsoft, {}), catalog(Kind::Zulu, {})};
    auto outcome = run(download_and_register(context(gui.bus()), nullptr, 17));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().display(), "no java package found for major version 17");
}

TEST_F(ProvisionTest, AvailableVersionsGivesTheFirstPackagePerMajorNewestFirst)
{
    PromptAnswerer gui(runtime, std::nullopt);
    catalogs = {catalog(Kind::Zulu, {17, 21, 17, 8})};
    auto offers = run(available_versions(context(gui.bus()), Kind::Zulu));
    ASSERT_TRUE(offers.has_value());
    std::vector<std::uint32_t> majors;
    for (auto const& [major, package] : *offers)
        majors.push_back(major);
    EXPECT_EQ(majors, (std::vector<std::uint32_t>{21, 17, 8}));
    auto none = run(available_versions(context(gui.bus()), Kind::Oracle));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

} // namespace
} // namespace korvel_java::service
