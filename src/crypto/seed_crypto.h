#pragma once

#include "crypto/cancel_token.h"
#include "models/seed_packet.h"
#include "platform/secrets.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <optional>
#include <stdexcept>

// Decryption failed to authenticate: a wrong password, or a packet whose salt, nonce, tag, ciphertext or iteration
// count changed since it was made. The two cases cannot be told apart.
class DecryptionError : public std::runtime_error
{
public:
    DecryptionError() : std::runtime_error("wrong password or damaged packet") {}
};

// Seals a recovery phrase into a new seed packet (PBKDF2-HMAC-SHA512 + AES-256-GCM) and opens it again; scores
// passwords. No state: every operation is static. The slow operations run on a worker thread of their own.
class Quarvelo
{
public:
    static constexpr quint64 kIterations = 600000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kNonceBytes = 12;
    static constexpr int kTagBytes = 16;
    static constexpr int kKeyBytes = 32;

    // Derives the key and seals the phrase on a thread started for this call alone (never Qt's global pool); the
    // future gives the new packet. The arguments are copied to the thread. A failure reaches the future (read it with
    // FutureErrors::takeResult). Cancelling the token (or a copy) stops the derivation within a few milliseconds and
    // fails the future with DerivationCancelled: a page that goes away cancels its derivation.
    static QFuture<SeedPacket> encrypt(QString phrase, QString password, QString label, CancelToken cancel = {});

    // Opens the packet on a worker; the future gives the phrase. Fails with PacketFormatError when "Salt", "Nonce",
    // "Tag" or "Ciphertext" is not Base64 or "KdfIterations" is below 1 (both before any key derivation), with
    // DecryptionError when authentication fails, and with PacketFormatError when the plaintext is not UTF-8. A
    // cancelled token gives DerivationCancelled, which is neither a wrong password nor a damaged packet: it must
    // never count against the brute-force guard. Runs on a thread of its own, like encrypt().
    static QFuture<QString> decrypt(SeedPacket packet, QString password, CancelToken cancel = {});

    // The work of encrypt() and decrypt(), synchronous, for code that already runs off the interface thread.
    static SeedPacket encryptBlocking(const QString& phrase, const QString& password, const QString& label,
                                      const CancelToken& cancel = {});
    static QString decryptBlocking(const SeedPacket& packet, const QString& password, const CancelToken& cancel = {});

    // 0 to 4: one point each for a length of at least 12, of at least 20, ASCII upper and lower case letters
    // together, an ASCII digit, one of the symbols !@#$%^&*(),.?":{}|<>. Lengths count UTF-16 code units.
    static int passwordStrength(const QString& password);

    // PBKDF2-HMAC-SHA512 of the password bytes and salt; keyLength bytes (32 for the packet key). Synchronous and
    // slow for large counts: never call it on the interface thread. iterations must be at least 1. Throws
    // DerivationCancelled once the token is cancelled.
    static QByteArray deriveKey(const QByteArray& passwordUtf8, const QByteArray& salt, quint64 iterations,
                                int keyLength = kKeyBytes, const CancelToken& cancel = {});

    // How many times deriveKey has run in this process (lets tests see that a failure came before any derivation).
    static quint64 derivationCount();

    // AES-256-GCM with a 16-byte tag. Any nonce length from 1 to 128 bytes: 12 bytes is used directly as the initial
    // counter block, any other length goes through GHASH. Throws std::invalid_argument for a bad key or nonce length.
    struct Sealed
    {
        QByteArray ciphertext;
        QByteArray tag;
    };
    static Sealed gcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                          const QByteArray& associatedData = {});
    // The plaintext, or none when the tag does not authenticate. A tag that is not 16 bytes long, an empty nonce or
    // one longer than 128 bytes never authenticates.
    static std::optional<QByteArray> gcmOpen(const QByteArray& key, const QByteArray& nonce,
                                             const QByteArray& ciphertext, const QByteArray& tag,
                                             const QByteArray& associatedData = {});

    // Bytes from the secure random generator; throws std::runtime_error when it fails.
    static QByteArray randomBytes(int count);

    // A random UUID version 4, lower-case 8-4-4-4-12.
    static QString newUuidV4();
};
