#include "korvel_net/service/semaphore.hpp"

#include "../http/completion.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace korvel_net::service {

namespace asio = boost::asio;

using Grant = std::optional<Semaphore::Permit>;

struct Semaphore::Waiter {
    korvel_net::detail::Completion<Grant> done;
};

std::shared_ptr<Semaphore> Semaphore::create(std::size_t permits)
{
    return std::shared_ptr<Semaphore>(new Semaphore(permits));
}

void Semaphore::Permit::release()
{
    if (auto owner = std::move(m_owner))
        owner->give_back();
}

void Semaphore::give_back()
{
    std::shared_ptr<Waiter> next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            ++m_available;
            return;
        }
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    // The permit travels inside the result: if the handler is destroyed
    // unrun, the permit comes back with it.
    next->done(Grant(Permit(shared_from_this())));
}

korvel_common::Task<std::optional<Semaphore::Permit>> Semaphore::acquire()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_available > 0 && m_waiters.empty()) {
            --m_available;
            co_return Permit(shared_from_this());
        }
    }
    auto self = shared_from_this();
    auto initiation = [self](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto waiter = std::make_shared<Waiter>();
        waiter->done = korvel_net::detail::Completion<Grant>(std::move(handler));
        if (slot.is_connected()) {
            slot.assign([weak_self = std::weak_ptr<Semaphore>(self), weak = std::weak_ptr<Waiter>(waiter)](
                            asio::cancellation_type) {
                auto owner = weak_self.lock();
                auto abandoned = weak.lock();
                if (!owner || !abandoned)
                    return;
                {
                    std::lock_guard lock(owner->m_mutex);
                    auto found = std::ranges::find(owner->m_waiters, abandoned);
                    if (found == owner->m_waiters.end())
                        return; // already granted
                    owner->m_waiters.erase(found);
                }
                abandoned->done(Grant{});
            });
        }
        std::unique_lock lock(self->m_mutex);
        if (self->m_available > 0 && self->m_waiters.empty()) {
            --self->m_available;
            lock.unlock();
            waiter->done(Grant(Permit(self)));
            return;
        }
        self->m_waiters.push_back(std::move(waiter));
    };
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(Grant)>(std::move(initiation),
                                                                                      asio::use_awaitable);
    Grant grant = co_await std::move(operation);
    co_return grant;
}

std::size_t Semaphore::available() const
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

std::size_t Semaphore::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiters.size();
}

} // namespace korvel_net::service
