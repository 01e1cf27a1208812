/*
 * Turns a captured exception into a text for the user. describeIfStore rethrows it to choose a
 * text by type, and gives an empty string for anything it doesn't recognise. describe takes that
 * empty string as its cue to use the general failure text.
 */
#include "l10n/store_messages.h"

#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "platform/keyring_secure_store.h"
#include "platform/secure_store.h"

namespace StoreMessages {

namespace {

QString failed(const QString& why)
{
    return AppStrings::t("store_failed", {{QStringLiteral("error"), why}});
}

} // namespace

QString describeIfStore(std::exception_ptr error)
{
    if (!error) {
        return {};
    }
    // Handlers are tried from top to bottom, so the general ones must stay below the specific
    // ones.
    try {
        FutureErrors::rethrowUnwrapped(error);
    } catch (const SecureStoreUnreadableError& e) {
        return AppStrings::t("store_unreadable_file", {{QStringLiteral("path"), e.location()}});
    } catch (const KeyringStoreError& e) {
        switch (e.kind()) {
        case KeyringStoreError::Kind::Corrupt:
            return AppStrings::t("store_unreadable_keyring");
        case KeyringStoreError::Kind::Dismissed:
            return AppStrings::t("store_err_unlock");
        case KeyringStoreError::Kind::NoKeyring:
        case KeyringStoreError::Kind::TimedOut:
        case KeyringStoreError::Kind::Locked:
            return AppStrings::t("store_err_silent");
        case KeyringStoreError::Kind::Refused:
            // Leaves the switch for the text below, which includes the error's own message, unlike
            // the fixed texts above.
            break;
        }
        return AppStrings::t("store_err_refused", {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    } catch (const SecureStoreFullError&) {
        return AppStrings::t("store_full");
    } catch (const SecureStoreKeyError&) {
        return AppStrings::t("store_key_refused");
    } catch (const SecureStoreError& e) {
        return failed(QString::fromUtf8(e.what()));
    } catch (...) {
    }
    return {};
}

QString describe(std::exception_ptr error)
{
    const QString why = describeIfStore(error);
    // Empty is the only sign of no match, so a store text that came out empty would be replaced
    // too.
    return why.isEmpty() ? failed(FutureErrors::messageOf(error)) : why;
}

QString pinRecordMissing()
{
    return AppStrings::t("lock_pin_missing");
}

} // namespace StoreMessages
