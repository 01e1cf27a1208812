#pragma once

#include <QFuture>
#include <QString>
#include <QUnhandledException>

#include <exception>

// QtConcurrent::run stores an exception that is not a QException inside a QUnhandledException, so a failed future
// rethrows the wrapper instead of the worker's error (a DecryptionError, a PacketFormatError). These helpers take the
// wrapper off. Inside a continuation `.then(this, [](QFuture<T> f) { ... })` call FutureErrors::takeResult(f).
namespace FutureErrors {

// The exception itself when it is a QUnhandledException holding one; otherwise the exception unchanged.
std::exception_ptr unwrap(std::exception_ptr error);

// Rethrows the exception, unwrapped. Call inside a catch (...) block or with any stored exception.
[[noreturn]] void rethrowUnwrapped(std::exception_ptr error);

// The what() text of the unwrapped exception, or "unknown error" for one that is not a std::exception.
QString messageOf(std::exception_ptr error);

// future.result(), waiting if needed; a failure is rethrown as the worker's original exception.
template <typename T> T takeResult(QFuture<T> future)
{
    try {
        return future.result();
    } catch (...) {
        rethrowUnwrapped(std::current_exception());
    }
}

// The same for a QFuture<void>: waits, and rethrows the worker's original exception on failure.
inline void takeResult(QFuture<void> future)
{
    try {
        future.waitForFinished();
    } catch (...) {
        rethrowUnwrapped(std::current_exception());
    }
}

} // namespace FutureErrors
