#include "korvel_net/service/typed.hpp"

#include "korvel_net/json/strict.hpp"
#include "korvel_net/service/consent.hpp"
#include "support.hpp"

#include <boost/url/parse.hpp>

#include <fstream>
#include <sstream>

namespace korvel_net {

// A record shaped like a vendor's package entry, to exercise the shared rules.
struct Package {
    std::string download_url;
    std::string name;
    std::vector<std::uint32_t> java_version;
    std::optional<std::string> sha256_hash;
    std::optional<std::uint64_t> size;
    std::uint32_t build = 0;
};

// The game vendor's runtime index entry.
struct IndexManifest {
    std::string sha1;
    std::string url;
};
struct IndexVersion {
    std::string name;
};
struct IndexEntry {
    IndexManifest manifest;
    IndexVersion version;
};

// Two members of the version manifest.
struct ManifestVersion {
    std::string id;
    std::string sha1;
    std::uint32_t compliance_level = 0;
};
struct VersionManifest {
    std::vector<ManifestVersion> versions;
};

} // namespace korvel_net

namespace korvel_net::json {

template<>
struct Decoder<Package> {
    static std::string type_name() { return "korvel_net::Package"; }
    static std::expected<Package, DecodeError> read(Reader const& r, Value const& v)
    {
        return read_record<Package>(r, v, "Package", required("download_url", &Package::download_url),
                                    required("name", &Package::name), required("java_version", &Package::java_version),
                                    optional("sha256_hash", &Package::sha256_hash), optional("size", &Package::size),
                                    defaulted("build", &Package::build));
    }
};
template<>
struct Decoder<IndexManifest> {
    static std::string type_name() { return "IndexManifest"; }
    static std::expected<IndexManifest, DecodeError> read(Reader const& r, Value const& v)
    {
        return read_record<IndexManifest>(r, v, "IndexManifest", required("sha1", &IndexManifest::sha1),
                                          required("url", &IndexManifest::url));
    }
};
template<>
struct Decoder<IndexVersion> {
    static std::string type_name() { return "IndexVersion"; }
    static std::expected<IndexVersion, DecodeError> read(Reader const& r, Value const& v)
    {
        return read_record<IndexVersion>(r, v, "IndexVersion", required("name", &IndexVersion::name));
    }
};
template<>
struct Decoder<IndexEntry> {
    static std::string type_name() { return "IndexEntry"; }
    static std::expected<IndexEntry, DecodeError> read(Reader const& r, Value const& v)
    {
        return read_record<IndexEntry>(r, v, "IndexEntry", required("manifest", &IndexEntry::manifest),
                                       required("version", &IndexEntry::version));
    }
};
template<>
struct Decoder<ManifestVersion> {
    static std::string type_name() { return "ManifestVersion"; }
    static std::expected<ManifestVersion, DecodeError> read(Reader const& r, Value const& v)
    {
        return read_record<ManifestVersion>(r, v, "ManifestVersion", required("id", &ManifestVersion::id),
                                            required("sha1", &ManifestVersion::sha1),
                                            required("complianceLevel", &ManifestVersion::compliance_level));
    }
};
template<>
struct Decoder<VersionManifest> {
    static std::string type_name() { return "quorvane::api::minecraft::VersionManifest"; }
    static std::expected<VersionManifest, DecodeError> read(Reader const& r, Value const& v)
    {
        return read_record<VersionManifest>(r, v, "VersionManifest", required("versions", &VersionManifest::versions));
    }
};

} // namespace korvel_net::json

namespace korvel_net {
namespace {

using namespace korvel_fake_world;
using namespace testing;

std::string fixture(std::string const& relative)
{
    std::ifstream in(std::string(KORVEL_FIXTURES_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StrictJson, RecordsFollowTheSharedRules)
{
    struct Case {
        char const* name;
        std::string text;
        std::optional<std::string> error;
    } const cases[] = {
        {"unknown keys are ignored", R"({"download_url":"u","name":"n","java_version":[17,0,9],"extra":{"a":1}})", {}},
        {"optional fields may be null", R"({"download_url":"u","name":"n","java_version":[],"size":null})", {}},
        {"a required key is missing", R"({"download_url":"u","name":"n"})", "missing field `java_version`"},
        {"a listed key given twice", R"({"download_url":"u","name":"n","name":"m","java_version":[]})",
         "duplicate field `name`"},
        {"an unlisted key given twice", R"({"download_url":"u","name":"n","java_version":[],"x":1,"x":2})", {}},
        {"array form in field order", R"(["u","n",[8],"abc",12,3])", {}},
        {"array form ending after the required values", R"(["u","n",[8]])", {}},
        {"array form missing a required value", R"(["u","n"])",
         "invalid length 2, expected struct Package with 6 elements"},
        {"array form too long", R"(["u","n",[8],null,null,0,1])", "invalid length 7, expected fewer elements in array"},
        {"negative u32", R"({"download_url":"u","name":"n","java_version":[-1]})",
         "invalid value: integer `-1`, expected u32"},
        {"u32 with a fraction", R"({"download_url":"u","name":"n","java_version":[21.0]})",
         "invalid type: floating point `21.0`, expected u32"},
        {"u32 overflow", R"({"download_url":"u","name":"n","java_version":[4294967296]})",
         "invalid value: integer `4294967296`, expected u32"},
        {"null for a required text", R"({"download_url":null,"name":"n","java_version":[]})",
         "invalid type: null, expected a string"},
        {"null for a defaulted number", R"({"download_url":"u","name":"n","java_version":[],"build":null})",
         "invalid type: null, expected u32"},
        {"not a record", R"("text")", "invalid type: string \"text\", expected struct Package"},
        {"white space after the document", "{\"download_url\":\"u\",\"name\":\"n\",\"java_version\":[]} \n\t\r", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = json::decode<Package>(c.text);
        if (c.error) {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error().display(), *c.error);
        } else {
            EXPECT_TRUE(decoded.has_value()) << decoded.error().display();
        }
    }
    auto full = json::decode<Package>(R"(["u","n",[8,0],"abc",12,3])").value();
    EXPECT_EQ(full.java_version, (std::vector<std::uint32_t>{8, 0}));
    EXPECT_EQ(full.size, 12u);
    EXPECT_EQ(full.build, 3u);
}

TEST(StrictJson, DocumentLevelRules)
{
    EXPECT_TRUE(json::Document::parse(nested(127)).has_value());
    auto deep = json::Document::parse(nested(128));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().display(), "recursion limit exceeded");
    auto trailing = json::Document::parse("{} x");
    ASSERT_FALSE(trailing.has_value());
    EXPECT_TRUE(trailing.error().display().starts_with("parse error at line 1, column 4")) << trailing.error().display();
    EXPECT_FALSE(json::Document::parse("").has_value());
    auto map = json::decode<std::map<std::string, std::uint32_t>>(R"({"b":1,"a":2,"b":3})").value();
    EXPECT_EQ(map, (std::map<std::string, std::uint32_t>{{"a", 2}, {"b", 3}}));
    EXPECT_TRUE(json::decode<std::vector<Package>>("[]").value().empty());
    EXPECT_EQ(json::type_name<std::vector<Package>>(), "list of korvel_net::Package");
}

TEST(StrictJson, ReadsTheRealVersionManifestAndRuntimeIndex)
{
    auto manifest = json::decode<VersionManifest>(fixture("game-metadata/version_manifest_v2.json"));
    ASSERT_TRUE(manifest.has_value()) << manifest.error().display();
    auto found = std::ranges::find(manifest->versions, std::string("1.8.9"), &ManifestVersion::id);
    ASSERT_NE(found, manifest->versions.end());
    EXPECT_EQ(found->sha1, "d546f1707a3f2b7d034eece5ea2e311eda875787");

    using RuntimeIndex = std::map<std::string, std::map<std::string, std::vector<IndexEntry>>>;
    auto index = json::decode<RuntimeIndex>(fixture("game-metadata/java-runtime-all.json"));
    ASSERT_TRUE(index.has_value()) << index.error().display();
    auto const& legacy = index->at("windows-x64").at("jre-legacy");
    ASSERT_FALSE(legacy.empty());
    EXPECT_TRUE(legacy.front().version.name.starts_with("8")) << legacy.front().version.name;
}

class Typed : public korvel_testing::RuntimeTest {
protected:
    void TearDown() override { service::set_consent_declined(false); }

    template<typename T>
    NetResult<T> fetch(std::string const& path, std::optional<nlohmann::ordered_json> body = std::nullopt,
                       std::vector<service::HeaderPair> headers = {}, std::string method = "GET")
    {
        auto url = server.url(path);
        auto parsed = boost::urls::parse_uri(url).value();
        return run(service::send_json<T>(service, method, parsed, std::move(body), headers));
    }

    FakeServer server;
    ServiceSetup setup;
    service::HttpService service = make_service(setup);
};

TEST_F(Typed, SuccessfulAnswerDecodesOnlyWhenNothingButWhiteSpaceFollows)
{
    std::string const json = R"({"download_url":"u","name":"zulu17.zip","java_version":[17]})";
    server.get("/ok", respond_json(200, json + "\n  "));
    server.get("/trailing", respond_json(200, json + "x"));
    auto ok = fetch<Package>("/ok");
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
    EXPECT_EQ(ok->name, "zulu17.zip");

    auto trailing = fetch<Package>("/trailing");
    ASSERT_FALSE(trailing.has_value());
    auto const* failure = trailing.error().as<NetError::DeserializeError>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->type_name, "korvel_net::Package");
    EXPECT_EQ(failure->status, 200);
    EXPECT_EQ(failure->snippet, json + "x");
}

TEST_F(Typed, EmptySuccessfulAnswersFailToDecode)
{
    server.get("/empty", respond(200));
    server.get("/none", respond(204));
    for (auto [path, status] : {std::pair{"/empty", 200}, std::pair{"/none", 204}}) {
        SCOPED_TRACE(path);
        auto result = fetch<Package>(path);
        ASSERT_FALSE(result.has_value());
        auto const* failure = result.error().as<NetError::DeserializeError>();
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->status, status);
        EXPECT_EQ(failure->snippet, "<empty body>");
        EXPECT_TRUE(result.error().display().starts_with("Failed to parse korvel_net::Package from " +
                                                          server.url(path) + " (HTTP " + std::to_string(status) + "): "));
    }
}

TEST_F(Typed, ErrorStatusesBecomeHttpStatusWithTheFinalUrlAndAnExcerpt)
{
    server.get("/missing", respond(404, "<html>\n  <body>Not   Found</body>\n</html>", "text/html"));
    server.get("/busy", respond(503, "try later"));
    server.get("/moved", [](RecordedRequest const&, Reply& reply) { reply.redirect("/gone"); });
    server.get("/gone", respond(410, "gone"));

    auto missing = fetch<Package>("/missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "HTTP 404 from " + server.url("/missing") + ": <html> <body>Not Found</body> </html>");

    auto busy = fetch<Package>("/busy");
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().display(), "HTTP 503 from " + server.url("/busy") + ": try later");
    EXPECT_EQ(server.count("/busy"), 7u);

    auto moved = fetch<Package>("/moved");
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().display(), "HTTP 410 from " + server.url("/gone") + ": gone");
}

TEST_F(Typed, BodyThatBreaksOffIsATransportErrorEvenOnAnErrorStatus)
{
    server.get("/broken", [](RecordedRequest const&, Reply& reply) { reply.status(500).cut_short("partial", 100); });
    auto result = fetch<Package>("/broken");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<NetError::TransportError>()) << result.error().display();
}

TEST_F(Typed, HeaderPairsAreCheckedFoldedAndTheLastOneWins)
{
    server.post("/h", respond_json(200, R"({"download_url":"u","name":"n","java_version":[]})"));
    nlohmann::ordered_json body;
    body["hashes"] = {"abc"};
    body["algorithm"] = "sha1";
    std::vector<service::HeaderPair> headers = {
        {"X-Trace", "first"}, {"x-trace", "second\twith tab and \xC3\xA9"}, {"Content-Type", "text/plain"}};
    ASSERT_TRUE(fetch<Package>("/h", body, headers, "POST").has_value());
    auto sent = server.requests_to("/h").at(0);
    EXPECT_EQ(sent.header_count("x-trace"), 1u);
    EXPECT_EQ(sent.header("x-trace"), "second\twith tab and \xC3\xA9");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.body, R"({"hashes":["abc"],"algorithm":"sha1"})");

    server.get("/plain", respond_json(200, R"({"download_url":"u","name":"n","java_version":[]})"));
    std::vector<service::HeaderPair> plain = {{"Content-Type", "text/plain"}};
    ASSERT_TRUE(fetch<Package>("/plain", std::nullopt, plain).has_value());
    EXPECT_EQ(server.requests_to("/plain").at(0).header("content-type"), "text/plain");
}

TEST_F(Typed, RefusedHeadersAndBodiesSendNothing)
{
    struct Case {
        char const* name;
        std::vector<service::HeaderPair> headers;
        std::optional<nlohmann::ordered_json> body;
        std::string expected;
    } const cases[] = {
        {"line feed in a value", {{"X-A", "a\nb"}}, std::nullopt, "Invalid HTTP header value: failed to parse header value"},
        {"space in a name", {{"X A", "a"}}, std::nullopt, "Invalid HTTP header name: invalid HTTP header name"},
        {"body that is not UTF-8", {}, nlohmann::ordered_json("\xFF"),
         "Failed to serialize request body: invalid UTF-8 byte at index 0: 0xFF"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = fetch<Package>("/never", c.body, c.headers);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().display(), c.expected);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Typed, WithheldTypedRequestReportsConsentRequired)
{
    service::set_consent_declined(true);
    auto url = boost::urls::parse_uri("https://gild.vellastra.net/v1/friends").value();
    auto result = run(service::send_json<Package>(service, "GET", url, std::nullopt, {}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().as<NetError::ConsentRequired>()->url, "https://gild.vellastra.net/v1/friends");
}

TEST_F(Typed, RuntimeIndexFromTheFakeDecodesThroughSendAs)
{
    server.serve("/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json",
                 fixture("game-metadata/java-runtime-all.json"), "application/json");
    using RuntimeIndex = std::map<std::string, std::map<std::string, std::vector<IndexEntry>>>;
    http::Request request("GET", server.url("/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json"));
    auto index = run(service::send_as<RuntimeIndex>(service, std::move(request)));
    ASSERT_TRUE(index.has_value()) << index.error().display();
    EXPECT_TRUE(index->contains("windows-x64"));
}

} // namespace
} // namespace korvel_net
