#include "korvel_events/progress.hpp"

#include <boost/uuid/random_generator.hpp>

#include <algorithm>

namespace korvel_events::progress {

Uuid new_id()
{
    thread_local boost::uuids::random_generator generator;
    return generator();
}

ProgressTask::~ProgressTask()
{
    if (!m_finished.exchange(true))
        m_bus.emit(ProgressEvent(TaskCompleted{m_id}));
}

std::shared_ptr<ProgressTask> ProgressTask::start(EventBus const& bus, std::string title)
{
    return begin_unbounded(bus, std::move(title));
}

void ProgressTask::complete(std::shared_ptr<ProgressTask> task)
{
    if (task && !task->m_finished.exchange(true))
        task->m_bus.emit(ProgressEvent(TaskCompleted{task->m_id}));
}

void ProgressTask::fail(std::shared_ptr<ProgressTask> task)
{
    if (task && !task->m_finished.exchange(true))
        task->m_bus.emit(ProgressEvent(TaskFailed{task->m_id}));
}

std::shared_ptr<ProgressTask> begin_unbounded(EventBus const& bus, std::string title)
{
    auto const id = new_id();
    bus.emit(ProgressEvent(TaskStarted{std::move(title), id}));
    return std::make_shared<ProgressTask>(bus, id);
}

std::shared_ptr<ProgressHandle> begin(ProgressTask const& task, std::string title, std::uint64_t total,
                                      std::uint8_t kind)
{
    auto const id = new_id();
    if (total == 0)
        total = 1;
    task.bus().emit(ProgressEvent(ItemStarted{title, task.id(), id, total, kind}));
    return std::make_shared<ProgressHandle>(std::move(title), task.id(), id, task.bus(), total);
}

void report_progress(ProgressTask const& task, std::uint8_t kind, std::uint64_t done, std::uint64_t total)
{
    if (done == 0)
        return;
    task.bus().emit(ProgressEvent(TaskProgress{task.id(), done, total, kind}));
}

ProgressHandle::ProgressHandle(std::string title, Uuid task_id, Uuid id, std::optional<EventBus> bus,
                               std::uint64_t total)
    : m_title(std::move(title))
    , m_finished(std::make_shared<std::atomic<bool>>(false))
    , m_task_id(task_id)
    , m_id(id)
    , m_bus(std::move(bus))
    , m_total(total == 0 ? 1 : total)
{}

std::shared_ptr<ProgressHandle> ProgressHandle::unsent(std::string title, std::uint64_t total)
{
    return std::make_shared<ProgressHandle>(std::move(title), Uuid{}, new_id(), std::nullopt, total);
}

ProgressHandle::~ProgressHandle() { finish(); }

void ProgressHandle::send(ProgressEvent event) const
{
    if (m_bus)
        m_bus->emit(std::move(event));
}

void ProgressHandle::set_progress(std::uint64_t done, std::optional<std::uint64_t> total)
{
    if (m_finished->load())
        return;
    // The stored total only grows, also when several threads report at once.
    auto stored = m_total.load();
    auto reported = stored;
    if (total && *total > stored) {
        auto const wanted = *total;
        while (stored < wanted && !m_total.compare_exchange_weak(stored, wanted)) {
        }
        reported = std::max(stored, wanted);
    }
    send(ProgressEvent(ItemProgress{m_task_id, m_id, done, reported}));
    std::lock_guard lock(m_mutex);
    m_last_done = done;
    for (auto const& child : m_children)
        child->set_progress(done, reported);
}

void ProgressHandle::set_stage(std::uint8_t stage)
{
    if (m_finished->load())
        return;
    send(ProgressEvent(ItemStage{stage, m_task_id, m_id}));
    std::lock_guard lock(m_mutex);
    m_stage = stage;
    for (auto const& child : m_children)
        child->set_stage(stage);
}

void ProgressHandle::finish()
{
    if (m_finished->exchange(true))
        return;
    send(ProgressEvent(ItemFinished{m_task_id, m_id}));
    std::vector<std::shared_ptr<ProgressHandle>> children;
    {
        std::lock_guard lock(m_mutex);
        children.swap(m_children);
    }
    // Released in order: a child held by nobody else finishes here, and in
    // turn releases its own children.
    for (auto& child : children)
        child.reset();
}

void ProgressHandle::attach(std::shared_ptr<ProgressHandle> child)
{
    std::unique_lock lock(m_mutex);
    if (m_finished->load()) {
        lock.unlock();
        child.reset();
        return;
    }
    if (m_stage != NO_STAGE)
        child->set_stage(m_stage);
    if (m_last_done)
        child->set_progress(*m_last_done, m_total.load());
    m_children.push_back(std::move(child));
}

std::uint8_t ProgressHandle::stage() const
{
    std::lock_guard lock(m_mutex);
    return m_stage;
}

std::optional<std::uint64_t> ProgressHandle::last_done() const
{
    std::lock_guard lock(m_mutex);
    return m_last_done;
}

} // namespace korvel_events::progress
