#include "l10n/store_messages.h"

#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "platform/keyring_secure_store.h"
#include "platform/secure_store.h"

namespace StoreMessages {

QString describe(std::exception_ptr error)
{
    if (!error) {
        return AppStrings::t("store_failed", {{QStringLiteral("error"), FutureErrors::messageOf(error)}});
    }
    try {
        FutureErrors::rethrowUnwrapped(error);
    } catch (const SecureStoreUnreadableError& e) {
        return AppStrings::t("store_unreadable_file", {{QStringLiteral("path"), e.location()}});
    } catch (const KeyringStoreError& e) {
        if (e.kind() == KeyringStoreError::Kind::Corrupt) {
            return AppStrings::t("store_unreadable_keyring");
        }
        return AppStrings::t("store_failed", {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    } catch (const SecureStoreFullError&) {
        return AppStrings::t("store_full");
    } catch (const SecureStoreKeyError&) {
        return AppStrings::t("store_key_refused");
    } catch (const std::exception& e) {
        return AppStrings::t("store_failed", {{QStringLiteral("error"), QString::fromUtf8(e.what())}});
    } catch (...) {
    }
    return AppStrings::t("store_failed", {{QStringLiteral("error"), FutureErrors::messageOf(error)}});
}

QString pinRecordMissing()
{
    return AppStrings::t("lock_pin_missing");
}

} // namespace StoreMessages
