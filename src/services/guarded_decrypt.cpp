#include "services/guarded_decrypt.h"

#include "crypto/seed_crypto.h"
#include "models/packet_errors.h"
#include "platform/clock.h"
#include "platform/dedicated_thread.h"
#include "platform/secrets.h"
#include "services/brute_force_guard.h"

namespace {

// The derivation threads' name (see Quarvelo): this one derives a key too.
constexpr char kThreadName[] = "quarvel-kdf";

struct Job
{
    SeedPacket packet;
    QString password;
    CancelToken cancel;

    GuardedDecryptResult operator()()
    {
        ScopedStringWipe wipePassword(password);
        return GuardedDecrypt::decryptBlocking(packet, password, cancel);
    }
};

// A failed attempt was counted when it was admitted; what it reports is the seed's state now, which parallel attempts
// may have moved on. Should the store not answer any more, the admission's own answer stands.
GuardedDecryptResult failed(GuardedDecryptResult::Outcome outcome, const QString& seedId,
                            const BruteForceGuard::Admission& admission, QString detail = {})
{
    GuardedDecryptResult result;
    result.outcome = outcome;
    result.detail = std::move(detail);
    try {
        const BruteForceGuard::Status now = BruteForceGuard::status(seedId);
        result.remaining = now.remaining;
        result.lockSeconds = now.lockSeconds;
    } catch (const std::exception&) {
        result.remaining = admission.remaining;
        result.lockSeconds =
            admission.imposedLock ? LockoutLadder::secondsLeft(admission.lockEndMs, Clock::nowMs()) : 0;
    }
    return result;
}

} // namespace

QFuture<GuardedDecryptResult> GuardedDecrypt::decrypt(SeedPacket packet, QString password, CancelToken cancel)
{
    return DedicatedThread::run(Job{std::move(packet), std::move(password), cancel}, cancel, kThreadName);
}

GuardedDecryptResult GuardedDecrypt::decryptBlocking(const SeedPacket& packet, const QString& password,
                                                     const CancelToken& cancel)
{
    if (cancel.isCancelled()) {
        throw DerivationCancelled(); // nothing to count: the attempt never started
    }
    const QString seedId = packet.id();
    const BruteForceGuard::Admission admission = BruteForceGuard::admitAttempt(seedId);
    if (!admission.admitted) {
        GuardedDecryptResult refused;
        refused.outcome = GuardedDecryptResult::Outcome::Locked;
        refused.lockSeconds = admission.lockSeconds;
        return refused;
    }
    QString phrase;
    try {
        phrase = Quarvelo::decryptBlocking(packet, password, cancel);
    } catch (const DerivationCancelled&) {
        try {
            BruteForceGuard::giveBack(seedId, admission);
        } catch (const std::exception&) {
            // The store did not answer: the attempt stays counted, which errs on the safe side.
        }
        throw;
    } catch (const DecryptionError&) {
        return failed(GuardedDecryptResult::Outcome::WrongPassword, seedId, admission);
    } catch (const PacketFormatError& e) {
        return failed(GuardedDecryptResult::Outcome::Damaged, seedId, admission, QString::fromUtf8(e.what()));
    }
    // Anything else (no memory, a cryptography failure) leaves the attempt counted and reaches the caller.
    try {
        BruteForceGuard::recordSuccess(seedId);
    } catch (...) {
        wipeString(phrase);
        throw;
    }
    GuardedDecryptResult opened;
    opened.outcome = GuardedDecryptResult::Outcome::Opened;
    opened.remaining = BruteForceGuard::kMaxAttempts;
    opened.phrase = std::move(phrase);
    return opened;
}
