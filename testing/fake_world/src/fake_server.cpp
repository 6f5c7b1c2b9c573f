#include "korvel_fake_world/fake_server.hpp"

#include "korvel_fake_world/test_ca.hpp"

#include <httplib.h>
#include <openssl/pem.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace korvel_fake_world {

namespace {

// The library keeps its listening socket protected; these give the fake the
// descriptor so that it can widen the backlog (the library's is 5, which drops
// connections under 32 parallel connects).
class PlainServer : public httplib::Server {
public:
    int listen_fd() const { return static_cast<int>(svr_sock_.load()); }
};

class TlsServer : public httplib::SSLServer {
public:
    TlsServer(X509* cert, EVP_PKEY* key) : httplib::SSLServer(cert, key) {}
    int listen_fd() const { return static_cast<int>(svr_sock_.load()); }
};

std::string lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct SharedIdentity {
    ServerIdentity identity = TestCa::shared().issue(TestCa::default_names());
};

SharedIdentity const& shared_identity()
{
    static SharedIdentity const identity;
    return identity;
}

} // namespace

struct FakeServer::Impl {
    std::unique_ptr<httplib::Server> server;
    int listen_fd = -1;
    std::set<std::pair<std::string, int>> peers;
};

void clear_proxy_environment()
{
    for (char const* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "NO_PROXY", "no_proxy"})
        ::unsetenv(name);
}

std::uint16_t refused_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string const& FakeServer::ca_pem() { return TestCa::shared().ca_pem(); }

FakeServer::FakeServer(ServerOptions options) : m_options(std::move(options)), m_impl(std::make_unique<Impl>())
{
    clear_proxy_environment();
    if (m_options.tls) {
        ServerIdentity identity = m_options.host_names.empty() ? shared_identity().identity
                                                               : TestCa::shared().issue(m_options.host_names);
        BIO* cert_bio = BIO_new_mem_buf(identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size()));
        BIO* key_bio = BIO_new_mem_buf(identity.private_key_pem.data(), static_cast<int>(identity.private_key_pem.size()));
        X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        auto server = std::make_unique<TlsServer>(cert, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(cert_bio);
        BIO_free(key_bio);
        if (!server->is_valid())
            throw std::runtime_error("fake TLS server could not be set up");
        m_impl->server = std::move(server);
    } else {
        m_impl->server = std::make_unique<PlainServer>();
    }

    auto& server = *m_impl->server;
    std::size_t threads = m_options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1'000'000);
    server.set_keep_alive_timeout(30);
    server.set_payload_max_length(1ull << 32);

    auto handler = [this](httplib::Request const& req, httplib::Response& res) {
        // The fake owns ranges itself: the library would otherwise turn any
        // answer to a Range request into a 206 of its own.
        const_cast<httplib::Request&>(req).ranges.clear();
        RecordedRequest request;
        request.method = req.method;
        request.target = req.target;
        request.path = req.target.substr(0, req.target.find('?'));
        for (auto const& [name, value] : req.headers) {
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            request.headers.emplace_back(lower(name), value);
        }
        request.body = req.body;
        request.tls = m_options.tls;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            if (m_impl->peers.emplace(req.remote_addr, req.remote_port).second)
                m_connections.fetch_add(1);
        }
        m_changed.notify_all();
        Reply reply(res, *this);
        dispatch(request, reply);
        if (res.status < 0)
            res.status = 200;
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);

    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error("fake server could not bind");
    m_port = static_cast<std::uint16_t>(port);
    if (m_options.tls)
        m_impl->listen_fd = static_cast<TlsServer&>(server).listen_fd();
    else
        m_impl->listen_fd = static_cast<PlainServer&>(server).listen_fd();
    ::listen(m_impl->listen_fd, 1024);
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::stop()
{
    if (m_stopping.exchange(true))
        return;
    m_changed.notify_all();
    m_impl->server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string FakeServer::url(std::string_view path) const
{
    if (m_options.tls)
        return "https://localhost:" + std::to_string(m_port) + std::string(path);
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::string FakeServer::connect_to_any(std::uint16_t port) const
{
    return ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(m_port);
}

void FakeServer::on(std::string method, std::string path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_routes, [&](Route const& r) { return !r.prefix && r.method == method && r.path == path; });
    m_routes.push_back(Route{std::move(method), std::move(path), false, std::move(handler)});
}

void FakeServer::on_prefix(std::string prefix, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes.push_back(Route{"", std::move(prefix), true, std::move(handler)});
}

void FakeServer::dispatch(RecordedRequest const& request, Reply& reply)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        std::string method = request.method == "HEAD" ? "GET" : request.method;
        for (auto const& route : m_routes)
            if (!route.prefix && route.method == method && route.path == request.path)
                handler = route.handler;
        if (!handler)
            for (auto const& route : m_routes)
                if (route.prefix && request.path.starts_with(route.path)) {
                    handler = route.handler;
                    break;
                }
        if (!handler)
            m_unexpected.push_back(request);
    }
    if (!handler) {
        reply.status(404).body("no route for " + request.method + " " + request.path, "text/plain");
        return;
    }
    handler(request, reply);
}

void FakeServer::serve(std::string path, std::string body, std::string content_type)
{
    get(std::move(path), respond(200, std::move(body), std::move(content_type)));
}

void FakeServer::serve_file(std::string path, std::filesystem::path const& file, std::string content_type)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("fake server: cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    serve(std::move(path), text.str(), std::move(content_type));
}

void FakeServer::serve_with_etag(std::string path, std::string body, std::string etag)
{
    get(std::move(path), [body = std::move(body), etag = std::move(etag)](RecordedRequest const& request, Reply& reply) {
        if (request.header("if-none-match") == etag) {
            reply.status(304).header("ETag", etag);
            return;
        }
        reply.header("ETag", etag).body(body, "application/json");
    });
}

void FakeServer::serve_ranges(std::string path, std::string body)
{
    get(std::move(path), [body = std::move(body)](RecordedRequest const& request, Reply& reply) {
        reply.header("Accept-Ranges", "bytes");
        auto range = request.header("range");
        if (!range) {
            reply.body(body);
            return;
        }
        std::uint64_t first = 0, last = body.empty() ? 0 : body.size() - 1;
        char dash = 0;
        std::istringstream in(range->substr(std::min<std::size_t>(range->size(), 6)));
        bool ok = range->starts_with("bytes=") && (in >> first) && (in >> dash) && dash == '-';
        if (ok && !(in >> last))
            last = body.empty() ? 0 : body.size() - 1;
        if (!ok || first >= body.size() || last < first) {
            reply.status(416).header("Content-Range", "bytes */" + std::to_string(body.size()));
            return;
        }
        last = std::min<std::uint64_t>(last, body.size() - 1);
        reply.status(206)
            .header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                         std::to_string(body.size()))
            .body(body.substr(first, last - first + 1));
    });
}

void FakeServer::redirect_chain(std::string path, int hops, std::string final_body, int code)
{
    auto hop = [&](int i) { return i == 0 ? path : path + "/" + std::to_string(i); };
    for (int i = 0; i < hops; ++i) {
        std::string next = hop(i + 1);
        get(hop(i), [next, code](RecordedRequest const&, Reply& reply) { reply.redirect(next, code); });
    }
    serve(hop(hops), std::move(final_body), "text/plain");
}

std::vector<RecordedRequest> FakeServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> FakeServer::requests_to(std::string_view path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> found;
    for (auto const& request : m_requests)
        if (request.path == path)
            found.push_back(request);
    return found;
}

std::size_t FakeServer::count(std::string_view path) const { return requests_to(path).size(); }

std::vector<RecordedRequest> FakeServer::unexpected() const
{
    std::lock_guard lock(m_mutex);
    return m_unexpected;
}

bool FakeServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= n; });
}

bool FakeServer::pause(std::chrono::milliseconds duration) const
{
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, duration, [&] { return m_stopping.load(); });
}

} // namespace korvel_fake_world
