#pragma once

// Shared pieces of the Java service tests: an in-memory runtime store, fake
// runtimes (folders whose bin/java is a shell script printing probe lines),
// archives of fake runtimes, an HTTP service wired to the local fakes without
// real back-off waits, and a stand-in for the interface that answers prompts.

#include "korvel_java/service/context.hpp"

#include <korvel_common/result.hpp>
#include <korvel_events/bus.hpp>
#include <korvel_fake_world/fake_server.hpp>
#include <korvel_fake_world/instant_service.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <vellaio/hash/digest.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <openssl/evp.h>
#include <sys/stat.h>

namespace korvel_java::testing {

using korvel_common::Task;
using korvel_common::java::JavaRuntime;
using korvel_common::java::JavaStoreError;
using korvel_common::java::JavaStoreResult;
using Path = std::filesystem::path;

class StoreFailure final : public korvel_common::Error {
public:
    std::string display() const override { return "database is locked"; }
    std::string debug() const override { return "StoreFailure"; }
};

// Rows kept in memory with the database's ordering; settings profiles are a
// name → java_path map that `remove` clears in the same step.
class MemoryStore final : public korvel_common::java::JavaRuntimeStore {
public:
    Task<JavaStoreResult<JavaRuntime>> upsert(JavaRuntime runtime) override
    {
        std::lock_guard guard(m_mutex);
        ++upserts;
        if (fail)
            co_return std::unexpected(failure());
        m_rows[runtime.absolute_path] = runtime;
        co_return runtime;
    }
    Task<JavaStoreResult<std::optional<JavaRuntime>>> get(std::string absolute_path) override
    {
        std::lock_guard guard(m_mutex);
        if (fail)
            co_return std::unexpected(failure());
        auto found = m_rows.find(absolute_path);
        co_return found == m_rows.end() ? std::nullopt : std::optional<JavaRuntime>(found->second);
    }
    Task<JavaStoreResult<std::optional<JavaRuntime>>> latest_for_major(std::uint32_t major) override
    {
        auto rows = snapshot();
        for (auto const& row : rows) {
            if (row.major == major)
                co_return std::optional<JavaRuntime>(row);
        }
        co_return std::optional<JavaRuntime>();
    }
    Task<JavaStoreResult<void>> remove(std::string absolute_path) override
    {
        std::lock_guard guard(m_mutex);
        if (fail)
            co_return std::unexpected(failure());
        for (auto& [name, java_path] : profiles) {
            if (java_path == absolute_path)
                java_path.reset();
        }
        m_rows.erase(absolute_path);
        co_return JavaStoreResult<void>();
    }
    Task<JavaStoreResult<std::vector<JavaRuntime>>> list() override
    {
        if (fail)
            co_return std::unexpected(failure());
        co_return snapshot();
    }

    std::vector<JavaRuntime> snapshot() const
    {
        std::lock_guard guard(m_mutex);
        std::vector<JavaRuntime> rows;
        for (auto const& [path, row] : m_rows)
            rows.push_back(row);
        std::ranges::stable_sort(rows, [](JavaRuntime const& a, JavaRuntime const& b) {
            return a.major != b.major ? a.major > b.major : a.version > b.version;
        });
        return rows;
    }
    void put(JavaRuntime runtime)
    {
        std::lock_guard guard(m_mutex);
        m_rows[runtime.absolute_path] = std::move(runtime);
    }

    bool fail = false;
    int upserts = 0;
    std::map<std::string, std::optional<std::string>> profiles;

private:
    static JavaStoreError failure() { return JavaStoreError(std::make_shared<StoreFailure>()); }
    mutable std::mutex m_mutex;
    std::map<std::string, JavaRuntime> m_rows;
};

// Records waits and returns at once, so that retried downloads do not sleep.
inline korvel_net::service::HttpService make_http() { return korvel_fake_world::instant_http_service(); }

// What a fake runtime prints when it is probed.
struct ProbeScript {
    ProbeScript(std::string output, std::string error = "", int exit = 0, int hang = 0)
        : standard_output(std::move(output)), standard_error(std::move(error)), exit_code(exit), hang_seconds(hang)
    {}
    std::string standard_output;
    std::string standard_error;
    int exit_code = 0;
    // Seconds to sleep before printing (a hang); the pid is written to bin/pid first.
    int hang_seconds = 0;
};

inline std::string good_probe_output(std::string const& version, std::string const& vendor = "Fake Vendor",
                                     bool jdk = true, std::string const& newline = "\n")
{
    return fmt::format("os.arch=amd64{0}java.version={1}{0}java.vendor={2}{0}java.home=/fake{0}java.awt=true{0}"
                       "java.awt.natives=true{0}java.awt.link=true{0}java.jdk={3}{0}",
                       newline, version, vendor, jdk ? "true" : "false");
}

inline std::string shell_quote(std::string const& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

// The text of a bin/java shell script that prints the script's lines.
inline std::string probe_script_text(ProbeScript const& script)
{
    std::string text = "#!/bin/sh\n";
    if (script.hang_seconds > 0)
        text += fmt::format("echo $$ > \"$(dirname \"$0\")/pid\"\nsleep {}\n", script.hang_seconds);
    text += fmt::format("printf '%s' {}\n", shell_quote(script.standard_output));
    text += fmt::format("printf '%s' {} >&2\n", shell_quote(script.standard_error));
    text += fmt::format("exit {}\n", script.exit_code);
    return text;
}

inline void write_executable(Path const& path, std::string const& text)
{
    korvel_testing::write_text(path, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
}

// A runtime home whose bin/java prints the script; returns the executable.
inline Path make_fake_runtime(Path const& home, ProbeScript const& script)
{
    Path const executable = home / "bin" / "java";
    write_executable(executable, probe_script_text(script));
    return executable;
}

inline Path make_fake_runtime(Path const& home, std::string const& version, bool jdk = true,
                              std::string const& vendor = "Fake Vendor")
{
    return make_fake_runtime(home, ProbeScript{good_probe_output(version, vendor, jdk)});
}

using korvel_testing::read_text;

inline std::string sha256_hex(std::string const& bytes)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return vellaio::hash::to_hex(std::span<std::uint8_t const>(digest, length));
}

inline std::string sha1_hex(std::string const& bytes)
{
    return vellaio::hash::sha1_hex(std::string_view(bytes));
}

// One archive member: a path and its text; `mode` for files (0 = 0644).
struct Member {
    std::string path;
    std::string text;
    unsigned mode = 0;
};

// A gzip-compressed TAR archive built by the system's tar from a staged tree.
inline std::string make_tar_gz(std::vector<Member> const& members)
{
    korvel_testing::TempDir stage;
    for (auto const& member : members) {
        Path const path = stage.path() / "tree" / member.path;
        korvel_testing::write_text(path, member.text);
        ::chmod(path.c_str(), member.mode == 0 ? 0644 : member.mode);
    }
    Path const archive = stage.path() / "out.tar.gz";
    auto const command = fmt::format("tar -czf {} -C {} .", shell_quote(archive.string()),
                                     shell_quote((stage.path() / "tree").string()));
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_text(archive);
}

// A ZIP archive whose entries carry Unix modes in their external attributes.
inline std::string make_zip(std::vector<Member> const& members)
{
    korvel_testing::TempDir stage;
    Path const archive = stage.path() / "out.zip";
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    std::vector<std::string> keep;
    keep.reserve(members.size());
    for (auto const& member : members) {
        keep.push_back(member.text);
        zip_source_t* source = zip_source_buffer(zip, keep.back().data(), keep.back().size(), 0);
        auto const index = zip_file_add(zip, member.path.c_str(), source, ZIP_FL_ENC_UTF_8);
        unsigned const mode = 0100000u | (member.mode == 0 ? 0644u : member.mode);
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    EXPECT_EQ(zip_close(zip), 0);
    return read_text(archive);
}

// The interface side of the bus: answers every question with `answer` and
// remembers what it was asked.
class PromptAnswerer {
public:
    using Answer = std::optional<korvel_events::PromptAnswer>;

    explicit PromptAnswerer(korvel_common::Runtime& runtime, Answer answer)
    {
        auto [bus, receiver] = korvel_events::bus::channel();
        m_bus.emplace(std::move(bus));
        m_state = std::make_shared<State>();
        m_state->answer = std::move(answer);
        boost::asio::co_spawn(runtime.context(), serve(std::move(receiver), m_state), boost::asio::detached);
    }

    korvel_events::EventBus const& bus() const { return *m_bus; }
    std::size_t question_count() const
    {
        std::lock_guard guard(m_state->mutex);
        return m_state->asked;
    }
    std::vector<std::string> task_titles() const
    {
        std::lock_guard guard(m_state->mutex);
        return m_state->task_titles;
    }

    struct AskedQuestion {
        std::string title;
        std::string body;
        std::vector<korvel_events::PromptChoice> choices;
        std::optional<std::string> cancel_label;
    };
    std::vector<AskedQuestion> asked() const
    {
        std::lock_guard guard(m_state->mutex);
        return m_state->seen;
    }

private:
    struct State {
        std::mutex mutex;
        Answer answer;
        std::size_t asked = 0;
        std::vector<AskedQuestion> seen;
        std::vector<std::string> task_titles;
    };

    static Task<void> serve(korvel_events::EventReceiver receiver, std::shared_ptr<State> state)
    {
        while (auto event = co_await receiver.recv()) {
            if (auto* request = std::get_if<korvel_events::Request>(&*event)) {
                if (auto* question = std::get_if<korvel_events::Question>(&request->form)) {
                    Answer answer;
                    {
                        std::lock_guard guard(state->mutex);
                        ++state->asked;
                        state->seen.push_back({question->title, question->body, question->choices, question->cancel_label});
                        answer = state->answer;
                    }
                    std::move(question->reply).send(std::move(answer));
                }
            } else if (auto* progress = std::get_if<korvel_events::Progress>(&*event)) {
                if (auto* form = std::get_if<korvel_events::ProgressEvent>(&progress->form)) {
                    if (auto* started = std::get_if<korvel_events::TaskStarted>(form)) {
                        std::lock_guard guard(state->mutex);
                        state->task_titles.push_back(started->title);
                    }
                }
            }
        }
    }

    std::optional<korvel_events::EventBus> m_bus;
    std::shared_ptr<State> m_state;
};

} // namespace korvel_java::testing
