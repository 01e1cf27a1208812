/*
 * Takes Qt's QUnhandledException wrapper off a stored exception by rethrowing it and looking at
 * what arrives. The text and rethrow helpers both go through the same peeling loop.
 */
#include "crypto/future_errors.h"

#include <stdexcept>

namespace FutureErrors {

std::exception_ptr unwrap(std::exception_ptr error)
{
    // A QUnhandledException may in principle hold another one; peel every layer.
    for (int depth = 0; error && depth < 8; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const QUnhandledException& wrapper) {
            if (!wrapper.exception()) {
                return error;
            }
            // The handler still holds the wrapper, so overwriting the pointer cannot destroy it
            // mid-read.
            error = wrapper.exception();
        } catch (...) {
            return error;
        }
    }
    return error;
}

void rethrowUnwrapped(std::exception_ptr error)
{
    std::rethrow_exception(unwrap(std::move(error)));
}

QString messageOf(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined, so null is answered first.
    if (!error) {
        return QStringLiteral("unknown error");
    }
    try {
        rethrowUnwrapped(std::move(error));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace FutureErrors
