/*
 * Turns a captured secure-store failure into translated text by rethrowing it and choosing the
 * message by exception type and, for keyring failures, by kind.
 */
#include "services/secure_store_messages.h"

#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "platform/keyring_secure_store.h"

namespace SecureStoreMessages {

QString describe(std::exception_ptr error)
{
    // std::rethrow_exception must not be given a null pointer, so no error ends here with an empty
    // text.
    if (!error) {
        return {};
    }
    try {
        // Unwrapped first: a QUnhandledException would match neither typed handler and end in the
        // catch-all as an empty text.
        std::rethrow_exception(FutureErrors::unwrap(error));
    } catch (const KeyringStoreError& e) {
        switch (e.kind()) {
        case KeyringStoreError::Kind::Dismissed:
            return AppStrings::t(QStringLiteral("store_err_unlock"));
        case KeyringStoreError::Kind::NoKeyring:
        case KeyringStoreError::Kind::TimedOut:
        case KeyringStoreError::Kind::Locked:
            return AppStrings::t(QStringLiteral("store_err_silent"));
        case KeyringStoreError::Kind::Corrupt:
            return AppStrings::t(QStringLiteral("store_err_corrupt"));
        // Leaves the switch for the return below, the one keyring message that carries the error's
        // own text.
        case KeyringStoreError::Kind::Refused:
            break;
        }
        return AppStrings::t(QStringLiteral("store_err_refused"),
                             {{QStringLiteral("error"), QString::fromStdString(e.what())}});
    } catch (const SecureStoreError& e) {
        return AppStrings::t(QStringLiteral("store_err_file"),
                             {{QStringLiteral("error"), QString::fromStdString(e.what())}});
    } catch (...) {
        return {};
    }
}

} // namespace SecureStoreMessages
