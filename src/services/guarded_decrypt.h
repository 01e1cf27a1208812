#pragma once

#include "crypto/cancel_token.h"
#include "models/seed_packet.h"

#include <QFuture>
#include <QString>

// What one attempt at a packet's password came to.
struct GuardedDecryptResult
{
    enum class Outcome {
        Opened,        // the phrase; the seed's guard record is cleared
        WrongPassword, // authentication failed (a wrong password or a damaged packet: they cannot be told apart)
        Damaged,       // a field that is not Base64, an iteration count below 1, a phrase that is not UTF-8
        Locked,        // refused at once: the seed is locked; nothing was derived or counted
    };

    Outcome outcome = Outcome::Locked;
    QString phrase;      // Opened only; the caller wipes it
    int remaining = 0;   // WrongPassword, Damaged: attempts left now (0 while locked)
    int lockSeconds = 0; // Locked: seconds left in the lock; WrongPassword, Damaged: of the lock now in force, or 0
    QString detail;      // Damaged: the reader's words (never a secret)
};

// Decryption under the brute-force guard, one call for the decrypt page and for `quarvel-cli decrypt`: the attempt is
// admitted and counted before the key derivation starts (a locked seed is refused without deriving), the packet is
// opened, and a success clears the seed's record. Every failure of the decryption counts as a wrong password for the
// packet's "Id". A derivation cancelled before its end (the page closed, Control+C) tried no password, so its count is
// given back (BruteForceGuard::giveBack) and DerivationCancelled reaches the caller.
//
// Failures of the secure store or the guard's lock reach the caller as SecureStoreError: before the derivation, no
// key is derived; after a good decryption, the phrase is dropped and the attempt stays counted.
class GuardedDecrypt
{
public:
    // Runs decryptBlocking on a thread of its own (the key derivation's); the arguments are copied there.
    static QFuture<GuardedDecryptResult> decrypt(SeedPacket packet, QString password, CancelToken cancel = {});

    // The same on the calling thread, which must not be the interface thread.
    static GuardedDecryptResult decryptBlocking(const SeedPacket& packet, const QString& password,
                                                const CancelToken& cancel = {});
};
