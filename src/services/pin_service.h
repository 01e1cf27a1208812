#pragma once

#include "services/lockout_ladder.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// What one guarded PIN check gives the lock screen.
struct PinVerifyResult
{
    int lockoutSec = 0; // seconds left in the lockout (0: none); on the failure that starts one, its full length
    int remaining = LockoutLadder::kMaxAttempts; // wrong PINs still allowed before the next lockout
    bool success = false;

    bool operator==(const PinVerifyResult&) const = default;
};

// The application's unlock PIN: only a salted PBKDF2-HMAC-SHA256 hash of it is kept, in the secure store, together
// with a lockout that grows after repeated wrong PINs. Every operation reads the store afresh; store failures reach
// the caller as SecureStoreError.
//
// setPin, verifyPin, verifyPinWithGuard and hasPin (when it migrates a legacy entry) derive a key, which takes tens
// of milliseconds: the interface calls their *Async forms, which run on a worker thread. Calls are serialised within
// the process, so two overlapping checks cannot both count from the same number of failures.
class PinService
{
public:
    static constexpr int kMaxAttempts = LockoutLadder::kMaxAttempts;
    static constexpr std::array<int, 5> kLockoutDurationsSec = LockoutLadder::kDurationsSec;
    static constexpr int kIterations = 100000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kHashBytes = 32;

    static inline const QString kHashKey = QStringLiteral("app_lock_pin_hash");
    static inline const QString kLegacyPinKey = QStringLiteral("app_lock_pin");
    static inline const QString kFailedAttemptsKey = QStringLiteral("pin_failed_attempts");
    static inline const QString kLockUntilKey = QStringLiteral("pin_lock_until");
    static inline const QString kLockoutCountKey = QStringLiteral("pin_lockout_count");
    // Written when the person removes the PIN: a lock without a record is then one they chose.
    static inline const QString kRemovedKey = QStringLiteral("app_lock_pin_removed");

    // What stands behind the lock.
    enum class PinState {
        Set,     // a hash record
        None,    // no PIN: removed by the person, or the first-run lock set-up has not finished
        Missing, // lock set-up has finished and the PIN was never removed, yet there is no record: the store was
                 // deleted or replaced. No PIN may open the lock; the person chooses a new one.
    };

    // Stores a new hash record (new salt) and clears the lockout state.
    static void setPin(const QString& pin);
    // Whether the PIN matches the stored hash; counts nothing. A record that cannot be decoded matches no PIN.
    static bool verifyPin(const QString& pin);
    // One counted check: refused without a check during a lockout, counted when wrong, the fifth wrong PIN starts a
    // lockout of 30, 60, 120, 300, then 600 s. Runs under the GuardLock, so checks in several processes (the app,
    // quarvel-cli) never count from the same number.
    static PinVerifyResult verifyPinWithGuard(const QString& pin);
    // The stored count of wrong PINs (missing or unreadable: 0).
    static qint64 failedAttempts();
    // 5 minus the stored count, clamped to 0..5; does not look at the lockout.
    static int remainingAttempts();
    // Whole seconds left in the current lockout, rounded up; 0 when there is none. A stored end further ahead than
    // the longest lockout is cut back to that (and stored so).
    static int lockoutRemaining();
    static bool hasPin();
    // Set, None or Missing (see PinState); reads the preference "lock_setup_done".
    static PinState pinState();
    // Removes the hash record, the legacy entry and all lockout state (and the mark of removePin).
    static void clearPin();
    // The person removes the PIN (in the settings): as clearPin, and the store keeps that it was on purpose, so the
    // lock then opens on any four digits instead of reporting a missing record.
    static void removePin();

    // The same operations on a worker thread. A failure reaches the future as a QUnhandledException holding the
    // original error (SecureStoreError): continue with .then(context, ...) and .onFailed(context, ...).
    static QFuture<void> setPinAsync(const QString& pin);
    static QFuture<bool> verifyPinAsync(const QString& pin);
    static QFuture<PinVerifyResult> verifyPinWithGuardAsync(const QString& pin);
    static QFuture<bool> hasPinAsync();
    static QFuture<PinState> pinStateAsync();
    static QFuture<void> clearPinAsync();
    static QFuture<void> removePinAsync();

private:
    static QByteArray deriveHash(const QString& pin, const QByteArray& salt);
    static QString encode(const QByteArray& salt, const QByteArray& hash);
    static std::optional<std::pair<QByteArray, QByteArray>> decode(const QString& record);
    static QString newRecord(const QString& pin);
    static void migrateIfNeeded();
};
