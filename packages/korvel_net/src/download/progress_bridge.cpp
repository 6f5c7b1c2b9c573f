#include "korvel_net/download/progress_bridge.hpp"

namespace korvel_net::download {

namespace {

class BusEvents final : public response::ProgressBus {
public:
    explicit BusEvents(korvel_events::EventBus bus) : m_bus(std::move(bus)) {}
    void emit(response::LabelledProgress event) const override
    {
        korvel_events::SimpleProgress progress{event.task_id, event.done, event.total, std::move(event.label)};
        m_bus.emit(korvel_events::CoreEvent(korvel_events::Progress{std::move(progress)}));
    }

private:
    korvel_events::EventBus m_bus;
};

class ItemHandle final : public DownloadHandle {
public:
    explicit ItemHandle(std::shared_ptr<korvel_events::progress::ProgressHandle> item) : m_item(std::move(item)) {}
    void set_progress(std::uint64_t done, bool grow, std::uint64_t total) override
    {
        m_item->set_progress(done, grow ? std::optional<std::uint64_t>(total) : std::nullopt);
    }
    void set_stage(std::uint8_t stage) override { m_item->set_stage(stage); }
    void finish() override { m_item->finish(); }

private:
    std::shared_ptr<korvel_events::progress::ProgressHandle> m_item;
};

} // namespace

Events events_for(korvel_events::EventBus bus) { return std::make_shared<BusEvents const>(std::move(bus)); }

std::shared_ptr<DownloadHandle> handle_for(std::shared_ptr<korvel_events::progress::ProgressHandle> item)
{
    if (!item)
        return nullptr;
    return std::make_shared<ItemHandle>(std::move(item));
}

} // namespace korvel_net::download
