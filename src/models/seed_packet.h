#pragma once

#include "models/packet_errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// One encrypted recovery phrase with everything needed to decrypt it with the right password. A value: nothing
// changes it after it is made, except the listing, which records where its copies were found.
class SeedPacket
{
public:
    // The eleven serialised members in their written order.
    using OrderedJson = QList<QPair<QString, QJsonValue>>;

    // The longest "Id" a reader takes: a UUID is 36 characters. Ids key the brute-force guard's entries in the
    // secure store, so a hostile packet must not be able to make them large.
    static constexpr qsizetype kMaxIdLength = 128;
    // The largest "KdfIterations" a reader takes, about 16 times the count of a new packet: above it, a packet made
    // by someone else could keep a derivation running for hours.
    static constexpr qint64 kMaxKdfIterations = 10000000;

    // The four Base64 members as the UTF-8 bytes of their text: ASCII, one byte a character, for every packet a
    // reader takes.
    struct Base64Members
    {
        QByteArray salt;
        QByteArray nonce;
        QByteArray tag;
        QByteArray ciphertext;
    };

    SeedPacket(qint64 version, QString algorithm, QString kdf, qint64 kdfIterations, QString salt, QString nonce,
               QString tag, QString ciphertext, QString createdUtc, QString label, QString id);
    SeedPacket(qint64 version, QString algorithm, QString kdf, qint64 kdfIterations, const Base64Members& base64,
               QString createdUtc, QString label, QString id);

    qint64 version() const { return m_version; }
    const QString& algorithm() const { return m_algorithm; }
    const QString& kdf() const { return m_kdf; }
    qint64 kdfIterations() const { return m_kdfIterations; }
    // The Base64 members, made as text on each call; the bytes are what the packet holds (decryption reads those).
    QString salt() const { return QString::fromUtf8(saltBytes()); }
    QString nonce() const { return QString::fromUtf8(nonceBytes()); }
    QString tag() const { return QString::fromUtf8(tagBytes()); }
    QString ciphertext() const { return QString::fromUtf8(ciphertextBytes()); }
    QByteArrayView saltBytes() const { return member(0); }
    QByteArrayView nonceBytes() const { return member(1); }
    QByteArrayView tagBytes() const { return member(2); }
    QByteArrayView ciphertextBytes() const { return member(3); }
    const QString& createdUtc() const { return m_createdUtc; }
    const QString& label() const { return m_label; }
    const QString& id() const { return m_id; }

    // Where the last listing found the packet first (none for a packet just made, imported or pasted), and every
    // storage folder holding a copy, in scan order.
    const std::optional<QString>& sourceDir() const { return m_sourceDir; }
    const QStringList& sourceDirs() const { return m_sourceDirs; }
    // A copy with the listing's two in-memory fields set; the serialised fields are unchanged.
    SeedPacket withSources(const QString& sourceDir, const QStringList& sourceDirs) const;

    // Reads a decoded JSON object; throws PacketFormatError / PacketTypeError, never returns a partial packet.
    // Line breaks inside the four Base64 members are dropped (a packet wrapped over lines keeps them there); a
    // missing or empty "Id" becomes contentId(). Throws PacketRefusedError for what refusal() names.
    static SeedPacket fromJson(const QJsonObject& map);
    // Parses JSON text that must hold one object, then fromJson.
    static SeedPacket fromJsonString(const QString& text);
    // Reads pasted, scanned or file text: the JSON object, or the older "QVv1:" / "QVv2:" tagged Base64 forms. A
    // leading byte-order mark is dropped, then every line break, wherever it stands.
    static SeedPacket fromQrPayload(const QString& text);

    // Why no reader takes this packet, in the current language; none when every reader does. A packet read from
    // text never has one (the readers throw PacketRefusedError instead); one built by hand may.
    static std::optional<QString> refusal(const SeedPacket& packet);

    // The "Id" of a packet read without one: "imported-" and 32 hexadecimal digits of a SHA-256 over its decoded
    // salt, nonce, tag and ciphertext. The same packet text gives the same id on every reading and in every
    // process, so the brute-force guard counts it and the id the listing shows finds it again. The four members
    // must be Base64 (refusal() says so first).
    static QString contentId(QByteArrayView salt, QByteArrayView nonce, QByteArrayView tag, QByteArrayView ciphertext);

    // The eleven members in order, integers for "Version" and "KdfIterations", strings for the rest.
    OrderedJson toJson() const;
    // The same as a QJsonObject (member order is lost; for code that only looks values up).
    QJsonObject toJsonObject() const;
    // The compact one-line JSON text: the content of packet files, QR codes and compact export lines.
    QString toJsonString() const;

    // A JSON string literal (with its quotation marks) escaped exactly as toJsonString() writes strings.
    static QString jsonStringLiteral(const QString& text);

    // "Champ manquant : " and "Payload QR invalide" are the same in every language.
    static QString missingFieldMessage(const QString& key);
    static QString invalidPayloadMessage();

private:
    QByteArrayView member(int index) const
    {
        const qsizetype start = index == 0 ? 0 : m_base64Ends[static_cast<size_t>(index - 1)];
        const qsizetype end = index == 3 ? m_base64.size() : m_base64Ends[static_cast<size_t>(index)];
        return QByteArrayView(m_base64).sliced(start, end - start);
    }

    // A listing holds tens of thousands of packets: the Base64 members live in one block of bytes (one allocation
    // instead of four, and half the size of UTF-16 text), and the algorithm and key derivation names of nearly every
    // packet are one shared string each.
    qint64 m_version;
    QString m_algorithm;
    QString m_kdf;
    qint64 m_kdfIterations;
    QByteArray m_base64;                   // salt, nonce, tag and ciphertext, one after the other
    std::array<qsizetype, 3> m_base64Ends; // where the salt, nonce and tag end in m_base64
    QString m_createdUtc;
    QString m_label;
    QString m_id;
    std::optional<QString> m_sourceDir;
    QStringList m_sourceDirs;
};
