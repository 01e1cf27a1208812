#pragma once

#include "crypto/cancel_token.h"

#include <QByteArray>

// PBKDF2 (RFC 8018) with HMAC-SHA512 or HMAC-SHA256, written down to the hash's compression function: the HMAC inner
// and outer states are computed once per password, and each further iteration is exactly two compressions of fixed,
// pre-padded blocks. Key derivation is the slow part of opening a packet and of checking a PIN, so every cycle spent
// outside the compression function is a cycle an attacker does not have to spend.
//
// The loop looks at the cancel token every few thousand iterations and then throws DerivationCancelled; all the
// key-derived states are wiped however the derivation ends. iterations must be at least 1 and keyLength positive
// (std::invalid_argument otherwise); any password and salt length is accepted, including empty ones.
namespace Pbkdf2 {

// How many iterations run between two looks at the cancel token: a few milliseconds of work on a desktop CPU.
constexpr quint64 kCancelCheckInterval = 4096;

QByteArray hmacSha512(const QByteArray& password, const QByteArray& salt, quint64 iterations, int keyLength,
                      const CancelToken& cancel = {});

QByteArray hmacSha256(const QByteArray& password, const QByteArray& salt, quint64 iterations, int keyLength,
                      const CancelToken& cancel = {});

} // namespace Pbkdf2
