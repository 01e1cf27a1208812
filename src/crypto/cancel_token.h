#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>

// A flag shared between the caller of a slow derivation and the worker running it. Copies share the one flag, so the
// page that started a derivation keeps a copy and cancels it when it goes; the worker checks it every few thousand
// iterations. A default-constructed token is never cancelled unless cancel() is called on it or a copy.
class CancelToken
{
public:
    void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_flag->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic_bool> m_flag = std::make_shared<std::atomic_bool>(false);
};

// The derivation stopped because its token was cancelled: neither a wrong password nor a damaged packet, so it never
// counts against the brute-force guard.
class DerivationCancelled : public std::runtime_error
{
public:
    DerivationCancelled() : std::runtime_error("key derivation cancelled") {}
};
