#pragma once

#include "models/packet_errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The text codecs of seed packets: strict Base64 and UTF-8 readers, the Base64 writer, and the "CreatedUtc" time
// format. Shared by the packet reader, encryption and decryption, and the import.
namespace PacketCodecs {

// Standard alphabet with "=" padding.
QString encodeBase64(const QByteArray& bytes);

// Decodes Base64 written in the standard or the URL-safe alphabet (both may appear in one text). The length must be a
// multiple of four, padding included; white space or any other character makes it fail. Returns none on failure.
std::optional<QByteArray> decodeBase64(QStringView text);
// The same for text held as bytes (a packet's Base64 members): a byte above ASCII makes it fail.
std::optional<QByteArray> decodeBase64(QByteArrayView text);

// The same, throwing PacketFormatError("Invalid Base64 in <what>") on failure. The text itself is never quoted.
QByteArray decodeBase64OrThrow(QStringView text, const QString& what);
QByteArray decodeBase64OrThrow(QByteArrayView text, const QString& what);

// Decodes UTF-8 strictly: malformed, truncated, overlong and surrogate sequences fail; a leading byte-order mark is
// kept as U+FEFF. Returns none on failure.
std::optional<QString> decodeUtf8(const QByteArray& bytes);

// The same, throwing PacketFormatError("Invalid UTF-8 in <what>") on failure.
QString decodeUtf8OrThrow(const QByteArray& bytes, const QString& what);

// "2024-05-01T12:34:56.789Z", with three more digits of microseconds when they are not zero
// ("2024-05-01T12:34:56.789012Z"). The time is in microseconds since the Unix epoch, UTC.
QString formatCreatedUtc(qint64 micros);

// formatCreatedUtc(Clock::nowMicros()).
QString createdUtcNow();

} // namespace PacketCodecs
