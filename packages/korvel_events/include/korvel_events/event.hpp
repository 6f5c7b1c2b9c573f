#pragma once

// The items of the core-to-interface event bus. Five outer kinds, in this
// order: requests to the user (notices and questions), progress, cluster and
// game state, social notices, and data-changed refreshes.

#include "korvel_events/prompt.hpp"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace korvel_events {

using Uuid = boost::uuids::uuid;

// A notice for the user: title, message, an optional link, and a kind byte
// (0 plain; 1 for the failure notices such as "Failed to load settings").
struct Notice {
    std::string title;
    std::string message;
    std::optional<std::string> link;
    std::uint8_t kind = 0;
};

// A question built by `ask`: the buttons without the caller's values, and the
// sending end of the reply slot.
struct Question {
    std::string title;
    std::string body;
    std::vector<PromptChoice> choices;
    std::optional<std::string> cancel_label;
    ReplySender reply;
};

struct Request {
    std::variant<Notice, Question> form;
};

// Progress of one top-level task and of the items inside it.
struct TaskStarted {
    std::string title;
    Uuid task_id;
};
struct TaskProgress {
    Uuid task_id;
    std::uint64_t done;
    std::uint64_t total;
    std::uint8_t kind;
};
struct ItemStarted {
    std::string title;
    Uuid task_id;
    Uuid item_id;
    std::uint64_t total;
    std::uint8_t kind;
};
struct ItemProgress {
    Uuid task_id;
    Uuid item_id;
    std::uint64_t done;
    std::uint64_t total;
};
struct ItemStage {
    std::uint8_t stage;
    Uuid task_id;
    Uuid item_id;
};
struct ItemFinished {
    Uuid task_id;
    Uuid item_id;
};
struct TaskCompleted {
    Uuid task_id;
};
struct TaskFailed {
    Uuid task_id;
};
using ProgressEvent = std::variant<TaskStarted, TaskProgress, ItemStarted, ItemProgress, ItemStage, ItemFinished,
                                   TaskCompleted, TaskFailed>;

// A named progress bar outside the task tree (storage report, sign-in).
struct SimpleProgress {
    Uuid name;
    std::uint64_t done;
    std::uint64_t total;
    std::string message;
};
// The closing notification of a simple progress bar.
struct KeyedNotification {
    std::uint8_t kind;
    Uuid name;
    std::string title;
    std::string message;
};

struct Progress {
    std::variant<ProgressEvent, SimpleProgress, KeyedNotification> form;
};

// A report about a cluster's run, defined by the game supervision; the bus
// carries it without looking inside.
class ClusterReport {
public:
    virtual ~ClusterReport() = default;
    virtual std::uint64_t cluster_id() const = 0;
};

struct ClusterState {
    std::uint64_t cluster_id;
    // 0 a launch begins; 1 to 3 further launch phases; 4 the game runs; 5 the game ended.
    std::uint8_t code;
};
struct ClusterLine {
    std::uint64_t cluster_id;
    std::string text;
};
struct ClusterText {
    std::uint64_t cluster_id;
    std::string text;
};
struct ClusterReportEvent {
    std::shared_ptr<ClusterReport const> report;
};

struct Cluster {
    std::variant<ClusterState, ClusterLine, ClusterText, ClusterReportEvent> form;
};

// A notice of the social service, defined by the social client; carried whole.
class SocialNotice {
public:
    virtual ~SocialNotice() = default;
    // The form index the interface dispatches on.
    virtual int form() const = 0;
};

struct Social {
    std::shared_ptr<SocialNotice const> notice;
};

// Which data changed, so that the interface reloads what shows it.
enum class DataChanged : std::uint8_t {
    Clusters = 0,
    JavaRuntimes = 1,
    // Sent once by the start-up maintenance task at its very end.
    StartupMaintenance = 2,
};

struct Refresh {
    std::uint8_t code;
};

using CoreEvent = std::variant<Request, Progress, Cluster, Social, Refresh>;

} // namespace korvel_events
