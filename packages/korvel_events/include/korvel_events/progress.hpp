#pragma once

// Progress reporting. A ProgressTask is one operation as the user sees it (the
// install of a modpack); a ProgressHandle is one item inside a task with its
// own title, stage and done/total counters. Both are shared by reference
// count and finish exactly once: by an explicit call, or when the last holder
// lets go. Reporting never fails and never waits; on a closed bus the events
// are dropped while the objects still keep their state.

#include "korvel_events/bus.hpp"
#include "korvel_events/event.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel_events::progress {

// Stage value meaning "no stage set yet".
inline constexpr std::uint8_t NO_STAGE = 255;

class ProgressTask {
public:
    ProgressTask(EventBus bus, Uuid id) : m_bus(std::move(bus)), m_id(id) {}
    ProgressTask(ProgressTask const&) = delete;
    ProgressTask& operator=(ProgressTask const&) = delete;
    // The last holder letting go of an unfinished task completes it.
    ~ProgressTask();

    // The same as begin_unbounded, with the title taken over.
    static std::shared_ptr<ProgressTask> start(EventBus const& bus, std::string title);

    // Finish the task and let go of the caller's reference; an already
    // finished task sends nothing.
    static void complete(std::shared_ptr<ProgressTask> task);
    static void fail(std::shared_ptr<ProgressTask> task);

    Uuid const& id() const { return m_id; }
    EventBus const& bus() const { return m_bus; }
    bool finished() const { return m_finished.load(); }

private:
    EventBus m_bus;
    Uuid m_id;
    std::atomic<bool> m_finished{false};
};

class ProgressHandle {
public:
    ProgressHandle(std::string title, Uuid task_id, Uuid id, std::optional<EventBus> bus, std::uint64_t total);
    ProgressHandle(ProgressHandle const&) = delete;
    ProgressHandle& operator=(ProgressHandle const&) = delete;
    // The last holder letting go of an unfinished item finishes it.
    ~ProgressHandle();

    // An item that keeps its state like any other but sends nothing.
    static std::shared_ptr<ProgressHandle> unsent(std::string title, std::uint64_t total);

    // Reports `done` (passed on unchanged) and raises the total when `total`
    // is larger; the total never decreases. Passed on to every follower.
    void set_progress(std::uint64_t done, std::optional<std::uint64_t> total = std::nullopt);
    void set_stage(std::uint8_t stage);
    // Finishes once; followers that nobody else holds finish with it.
    void finish();
    // The child follows this item from now on: it gets the current stage and
    // progress at once. A finished item takes no followers: the child is let go.
    void attach(std::shared_ptr<ProgressHandle> child);

    std::string const& title() const { return m_title; }
    Uuid const& task_id() const { return m_task_id; }
    Uuid const& id() const { return m_id; }
    std::uint64_t total() const { return m_total.load(); }
    bool finished() const { return m_finished->load(); }
    std::uint8_t stage() const;
    std::optional<std::uint64_t> last_done() const;

private:
    void send(ProgressEvent event) const;

    std::string m_title;
    std::shared_ptr<std::atomic<bool>> m_finished;
    Uuid m_task_id;
    Uuid m_id;
    std::optional<EventBus> m_bus;
    std::atomic<std::uint64_t> m_total;

    // Locks go from an item to its followers, never back.
    mutable std::mutex m_mutex;
    std::optional<std::uint64_t> m_last_done;
    std::vector<std::shared_ptr<ProgressHandle>> m_children;
    std::uint8_t m_stage = NO_STAGE;
};

// Starts a top-level task: a new random id, TaskStarted on the bus.
std::shared_ptr<ProgressTask> begin_unbounded(EventBus const& bus, std::string title);

// Starts an item of a task: a total of 0 becomes 1; ItemStarted on the bus.
// `kind` is the caller's category (6 install and import steps, 4 game-file checks).
std::shared_ptr<ProgressHandle> begin(ProgressTask const& task, std::string title, std::uint64_t total,
                                      std::uint8_t kind);

// Progress of the task as a whole; nothing is sent while `done` is 0.
void report_progress(ProgressTask const& task, std::uint8_t kind, std::uint64_t done, std::uint64_t total);

// A random version-4 UUID.
Uuid new_id();

} // namespace korvel_events::progress
