// Channels between threads, all unbounded and safe to use from any thread.
//
// - channel<T>(): many senders, one receiver. A worker awaits `receive()`; the UI thread, which
//   must never wait, drains with `try_receive()`. The receiver learns that every sender is gone.
// - oneshot<T>(): one value at most; the receiver learns when the sender was dropped unsent.
//
// A send never blocks and fails only when the receiver is gone. A receive that is cancelled
// (a lost race, a time-out) takes nothing out of the channel.
#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include "platform/runtime/runtime.h"

namespace runtime {

namespace detail {

// The receiving worker's wake-up: a waiting receiver sleeps on it, a sender on any thread
// wakes it. Spurious wake-ups are possible; receivers check their channel again.
struct Wake;
Task<std::shared_ptr<Wake>> current_wake();
Task<void> wait(Wake&); // rethrows cancellation of the awaiting task
void notify(std::shared_ptr<Wake>);

template <class T> struct ChannelState {
    std::mutex mutex;
    std::deque<T> items;
    std::size_t senders = 1;
    bool receiver_alive = true;
    std::shared_ptr<Wake> waiting; // set while the receiver sleeps

    void wake_receiver() { // mutex held
        if (waiting) notify(std::move(waiting));
    }
};

} // namespace detail

template <class T> class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    Sender(const Sender& other) : m_state(other.m_state) {
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() {
        if (!m_state) return;
        std::lock_guard lock(m_state->mutex);
        if (--m_state->senders == 0) m_state->wake_receiver();
    }

    // False when the receiver is gone; the item is then dropped.
    bool send(T item) const {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->receiver_alive) return false;
        m_state->items.push_back(std::move(item));
        m_state->wake_receiver();
        return true;
    }

private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <class T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
        if (!m_state) return;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
        m_state->waiting.reset();
        m_state->items.clear();
    }

    // The next item, waiting for it on this worker; nullopt once every sender is gone and
    // nothing is left.
    Task<std::optional<T>> receive() {
        if (!m_wake) m_wake = co_await detail::current_wake();
        for (;;) {
            std::optional<T> item;
            {
                std::lock_guard lock(m_state->mutex);
                if (!m_state->items.empty()) {
                    item.emplace(std::move(m_state->items.front()));
                    m_state->items.pop_front();
                } else if (m_state->senders == 0) {
                    break;
                } else {
                    m_state->waiting = m_wake;
                }
            }
            if (item) co_return item;
            co_await detail::wait(*m_wake);
        }
        co_return std::nullopt;
    }

    // The next item if one is there; never waits.
    std::optional<T> try_receive() { return take(); }

    // True once every sender is gone and nothing is left to take.
    bool finished() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->senders == 0 && m_state->items.empty();
    }

private:
    std::optional<T> take() {
        std::lock_guard lock(m_state->mutex);
        if (m_state->items.empty()) return std::nullopt;
        std::optional<T> item(std::move(m_state->items.front()));
        m_state->items.pop_front();
        return item;
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
    std::shared_ptr<detail::Wake> m_wake;
};

template <class T> std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T> class OneshotSender {
public:
    explicit OneshotSender(Sender<T> sender) : m_sender(std::move(sender)) {}
    // Consumes the sender; false when the receiver is gone.
    bool send(T item) && {
        auto sender = std::move(*m_sender);
        m_sender.reset();
        return sender.send(std::move(item));
    }

private:
    std::optional<Sender<T>> m_sender;
};

template <class T> class OneshotReceiver {
public:
    explicit OneshotReceiver(Receiver<T> receiver) : m_receiver(std::move(receiver)) {}
    // The value, or nullopt when the sender was dropped without sending.
    Task<std::optional<T>> receive() { return m_receiver.receive(); }

private:
    Receiver<T> m_receiver;
};

template <class T> std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto [sender, receiver] = channel<T>();
    return {OneshotSender<T>(std::move(sender)), OneshotReceiver<T>(std::move(receiver))};
}

} // namespace runtime
