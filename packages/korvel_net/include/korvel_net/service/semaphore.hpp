#pragma once

// A counting semaphore for coroutines whose waiters are served in arrival
// order. A permit is an owned value: it goes back when it is dropped, also
// when the waiting coroutine is abandoned or its handler is destroyed unrun.

#include <korvel_common/runtime.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace korvel_net::service {

class Semaphore : public std::enable_shared_from_this<Semaphore> {
public:
    class Permit {
    public:
        Permit() = default;
        explicit Permit(std::shared_ptr<Semaphore> owner) : m_owner(std::move(owner)) {}
        Permit(Permit&& other) noexcept = default;
        Permit& operator=(Permit&& other) noexcept
        {
            if (this != &other) {
                release();
                m_owner = std::move(other.m_owner);
            }
            return *this;
        }
        ~Permit() { release(); }
        void release();
        explicit operator bool() const { return m_owner != nullptr; }

    private:
        std::shared_ptr<Semaphore> m_owner;
    };

    static std::shared_ptr<Semaphore> create(std::size_t permits);

    // A permit, or none when the wait was abandoned.
    korvel_common::Task<std::optional<Permit>> acquire();
    std::size_t available() const;
    std::size_t waiting() const;

private:
    struct Waiter;
    explicit Semaphore(std::size_t permits) : m_available(permits) {}
    void give_back();

    mutable std::mutex m_mutex;
    std::size_t m_available;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace korvel_net::service
