/*
 * Reads, checks and writes one seed packet. Text enters through fromQrPayload(), which reduces a
 * tagged or bare payload to JSON for fromJsonString(); that passes the parsed object to
 * fromJson(), where defaults are filled in, refusal() checks the values and contentId() supplies a
 * missing id. The constructors check nothing, so code that builds a packet directly has to ask
 * refusal() itself. The four Base64 members are kept as text, joined in one byte array with the
 * end offsets beside it, and are decoded just for checking and for the id. Writing goes through
 * toJson() and toJsonObject() for Qt values, or toJsonString() for compact text in a fixed member
 * order.
 */
#include "models/seed_packet.h"

#include "l10n/app_strings.h"
#include "models/packet_codecs.h"
#include "platform/clock.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kVersion = QStringLiteral("Version");
const QString kAlgorithm = QStringLiteral("Algorithm");
const QString kKdf = QStringLiteral("Kdf");
const QString kKdfIterations = QStringLiteral("KdfIterations");
const QString kSalt = QStringLiteral("Salt");
const QString kNonce = QStringLiteral("Nonce");
const QString kTag = QStringLiteral("Tag");
const QString kCiphertext = QStringLiteral("Ciphertext");
const QString kCreatedUtc = QStringLiteral("CreatedUtc");
const QString kLabel = QStringLiteral("Label");
const QString kId = QStringLiteral("Id");

// These defaults stand in for a member that is absent or null. A member that is present with an
// unusable value is an error and does not fall back to them.
constexpr qint64 kDefaultVersion = 2;
constexpr qint64 kDefaultIterations = 600000;

// The key with its first character lower-cased.
QString camel(const QString& key)
{
    if (key.isEmpty()) {
        return key;
    }
    return key.left(1).toLower() + key.mid(1);
}

// The value under the key as written, in camel case, or all in lower case, whichever is found first; a member holding
// null counts as absent.
std::optional<QJsonValue> lookup(const QJsonObject& map, const QString& key)
{
    auto present = [&map](const QString& spelling) -> std::optional<QJsonValue> {
        const auto it = map.constFind(spelling);
        if (it != map.constEnd() && !it->isNull() && !it->isUndefined()) {
            return *it;
        }
        return std::nullopt;
    };
    // The other spellings are made only when the key as written is absent: listing thousands of packets looks up
    // eleven keys in each.
    if (std::optional<QJsonValue> value = present(key)) {
        return value;
    }
    // For "KdfIterations" the spellings tried are "KdfIterations", "kdfIterations" and
    // "kdfiterations", in that order. Any other mix of cases, such as "KDFIterations", is not
    // found and counts as an absent member.
    if (std::optional<QJsonValue> value = present(camel(key))) {
        return value;
    }
    return present(key.toLower());
}

// Callers rely on this not returning: the code after the call uses the value as if its type were
// right. The message names the member and the expected type but does not quote the value.
[[noreturn]] void throwType(const QString& key, const char* expected)
{
    throw PacketTypeError(
        QStringLiteral("Invalid type for \"%1\": %2 is expected").arg(key, QLatin1String(expected)).toStdString());
}

// A JSON number as an integer, any fraction dropped. Non-finite numbers and numbers outside the 64-bit range are
// type errors, as is every non-number (a number written as a string included).
qint64 toInteger(const QJsonValue& value, const QString& key)
{
    if (!value.isDouble()) {
        throwType(key, "a number");
    }
    // Checked first: Qt's toInteger() gives the same value for NaN whatever the default.
    const double d = value.toDouble();
    if (!std::isfinite(d)) {
        throwType(key, "a finite number");
    }
    // Integers beyond 2^53 are held exactly by the JSON reader; toInteger() gives them back when they fit.
    const qint64 a = value.toInteger(0);
    // toInteger() returns its default when the number is not a whole one that fits, so asking with
    // two different defaults tells that case from a real 0 or 1. For 7 both calls give 7 and it is
    // returned; for 2.5 they give 0 and 1, and the code below truncates it to 2.
    const qint64 b = value.toInteger(1);
    if (a == b) {
        return a;
    }
    const double whole = std::trunc(d);
    // The limits are -2^63 and 2^63, both exact as doubles. The largest 64-bit integer, 2^63 - 1,
    // is not, so the upper test has to refuse 2^63 itself. Casting a double outside this range
    // would be undefined behaviour.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) {
        throwType(key, "a number in the 64-bit integer range");
    }
    return static_cast<qint64>(whole);
}

qint64 readInteger(const QJsonObject& map, const QString& key, qint64 fallback)
{
    const std::optional<QJsonValue> value = lookup(map, key);
    return value ? toInteger(*value, key) : fallback;
}

QString toText(const QJsonValue& value, const QString& key)
{
    if (!value.isString()) {
        throwType(key, "a string");
    }
    return value.toString();
}

QString readString(const QJsonObject& map, const QString& key, const QString& fallback)
{
    const std::optional<QJsonValue> value = lookup(map, key);
    return value ? toText(*value, key) : fallback;
}

// For Salt, Nonce, Tag and Ciphertext, which have no default. A null is reported as missing, just
// like an absent member; an empty string is present and is returned.
QString readRequired(const QJsonObject& map, const QString& key)
{
    const std::optional<QJsonValue> value = lookup(map, key);
    if (!value) {
        throw PacketFormatError(SeedPacket::missingFieldMessage(key).toStdString());
    }
    return toText(*value, key);
}

// A Base64 member wrapped over lines (a packet re-typed from paper, an e-mail, a multi-line file) keeps its line
// breaks inside the string: they are no part of the value.
QString withoutLineBreaks(QString value)
{
    // Just line breaks are dropped. A space or a tab stays in the value, and refusal() then
    // rejects it as bad Base64.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        value.remove(QLatin1Char('\r'));
        value.remove(QLatin1Char('\n'));
    }
    return value;
}

QString readBase64Member(const QJsonObject& map, const QString& key)
{
    return withoutLineBreaks(readRequired(map, key));
}

// The control ranges are 0x00 to 0x1f, and 0x7f to 0x9f, which takes in DEL and the C1 controls.
bool isControl(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u < 0xa0);
}

void appendHex4(QString& out, char16_t unit)
{
    static const char kHex[] = "0123456789abcdef";
    out += QLatin1String("\\u");
    out += QLatin1Char(kHex[(unit >> 12) & 0xf]);
    out += QLatin1Char(kHex[(unit >> 8) & 0xf]);
    out += QLatin1Char(kHex[(unit >> 4) & 0xf]);
    out += QLatin1Char(kHex[unit & 0xf]);
}

// The one string of each name nearly every packet carries: equal names share it instead of holding a copy each.
QString sharedName(QString name)
{
    static const QString kAes = QStringLiteral("AES-256-GCM");
    static const QString kPbkdf2 = QStringLiteral("PBKDF2-SHA512");
    if (name == kAes) {
        return kAes;
    }
    if (name == kPbkdf2) {
        return kPbkdf2;
    }
    return name;
}

// The JSON string literal of a Base64 member's bytes, as jsonStringLiteral() writes its text: Base64 needs no escape,
// so its bytes are copied as they are; anything else (a packet built by hand) goes the general way.
void appendBase64Literal(QString& out, QByteArrayView bytes)
{
    // These are bytes that jsonStringLiteral() would copy unchanged too, so both branches write
    // the same literal for them. An empty member counts as plain and gives a pair of quotation
    // marks.
    const bool plain = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f && u != '"' && u != '\\';
    });
    if (plain) {
        out += QLatin1Char('"');
        out += QLatin1StringView(bytes.data(), bytes.size());
        out += QLatin1Char('"');
    } else {
        out += SeedPacket::jsonStringLiteral(QString::fromUtf8(bytes));
    }
}

void appendMember(QString& out, const QString& key, const QString& jsonValue)
{
    // The text starts as a lone "{", so a length above 1 means a member has been written and a
    // comma is due. jsonValue is appended as it stands: a string must already be quoted and
    // escaped.
    if (out.size() > 1) {
        out += QLatin1Char(',');
    }
    out += SeedPacket::jsonStringLiteral(key);
    out += QLatin1Char(':');
    out += jsonValue;
}

} // namespace

// Turns the Base64 texts into bytes and hands over to the other constructor. For ASCII text that
// takes one byte per character, where a QString takes two.
SeedPacket::SeedPacket(qint64 version, QString algorithm, QString kdf, qint64 kdfIterations, QString salt,
                       QString nonce, QString tag, QString ciphertext, QString createdUtc, QString label, QString id)
    : SeedPacket(version, std::move(algorithm), std::move(kdf), kdfIterations,
                 Base64Members{salt.toUtf8(), nonce.toUtf8(), tag.toUtf8(), ciphertext.toUtf8()}, std::move(createdUtc),
                 std::move(label), std::move(id))
{
}

SeedPacket::SeedPacket(qint64 version, QString algorithm, QString kdf, qint64 kdfIterations,
                       const Base64Members& base64, QString createdUtc, QString label, QString id)
    : m_version(version), m_algorithm(sharedName(std::move(algorithm))), m_kdf(sharedName(std::move(kdf))),
      m_kdfIterations(kdfIterations), m_base64Ends{}, m_createdUtc(std::move(createdUtc)), m_label(std::move(label)),
      m_id(std::move(id))
{
    // Each recorded end is also the start of the next member, so the order of appending is part of
    // the format. With members of 24, 16 and 24 bytes the ends are 24, 40 and 64; the ciphertext
    // runs from 64 to the end of the array and needs no offset of its own.
    m_base64.reserve(base64.salt.size() + base64.nonce.size() + base64.tag.size() + base64.ciphertext.size());
    m_base64 += base64.salt;
    m_base64Ends[0] = m_base64.size();
    m_base64 += base64.nonce;
    m_base64Ends[1] = m_base64.size();
    m_base64 += base64.tag;
    m_base64Ends[2] = m_base64.size();
    m_base64 += base64.ciphertext;
}

// The packet itself is left unchanged. The source folders exist in memory alone: neither toJson()
// nor toJsonString() writes them, and a packet from fromJson() has none set.
SeedPacket SeedPacket::withSources(const QString& sourceDir, const QStringList& sourceDirs) const
{
    SeedPacket copy = *this;
    copy.m_sourceDir = sourceDir;
    copy.m_sourceDirs = sourceDirs;
    return copy;
}

SeedPacket SeedPacket::fromJson(const QJsonObject& map)
{
    // Read in the written order, so the first bad member is the one reported.
    const qint64 version = readInteger(map, kVersion, kDefaultVersion);
    QString algorithm = readString(map, kAlgorithm, QStringLiteral("AES-256-GCM"));
    QString kdf = readString(map, kKdf, QStringLiteral("PBKDF2-SHA512"));
    const qint64 iterations = readInteger(map, kKdfIterations, kDefaultIterations);
    // A braced list is evaluated from left to right, so a missing Salt is reported before a
    // missing Nonce. Passing the four reads as function arguments would give no such order.
    const Base64Members base64{readBase64Member(map, kSalt).toUtf8(), readBase64Member(map, kNonce).toUtf8(),
                               readBase64Member(map, kTag).toUtf8(), readBase64Member(map, kCiphertext).toUtf8()};
    // The clock fallback is taken only when needed: a packet without a time gets a new one on each reading.
    const std::optional<QJsonValue> createdValue = lookup(map, kCreatedUtc);
    QString createdUtc = createdValue ? toText(*createdValue, kCreatedUtc) : PacketCodecs::createdUtcNow();
    QString label = readString(map, kLabel, QString());
    const std::optional<QJsonValue> idValue = lookup(map, kId);
    QString id = idValue ? toText(*idValue, kId) : QString();
    SeedPacket packet(version, std::move(algorithm), std::move(kdf), iterations, base64, std::move(createdUtc),
                      std::move(label), std::move(id));
    // The members are checked before an id is derived from them, and the derived id is checked like any other.
    if (std::optional<QString> why = refusal(packet)) {
        throw PacketRefusedError(why->toStdString());
    }
    // An empty "Id" is treated like an absent one. The derived id does not depend on the creation
    // time, so a packet lacking both gets the same id on each reading even though its time
    // changes.
    if (packet.m_id.isEmpty()) {
        packet.m_id = contentId(packet.saltBytes(), packet.nonceBytes(), packet.tagBytes(), packet.ciphertextBytes());
    }
    return packet;
}

// Gives the reason for the first rule broken: iterations, then the Base64 members in written
// order, then the id. An empty id passes, because fromJson() calls this before deriving one.
std::optional<QString> SeedPacket::refusal(const SeedPacket& packet)
{
    if (packet.m_kdfIterations < 1 || packet.m_kdfIterations > kMaxKdfIterations) {
        // The limit in the message is written by hand with grouped digits and is not taken from
        // kMaxKdfIterations, so a change to the constant needs a change here.
        return AppStrings::t("packet_iterations_refused",
                             {{QStringLiteral("n"), QString::number(packet.m_kdfIterations)},
                              {QStringLiteral("max"), QStringLiteral("10 000 000")}});
    }
    const std::pair<const QString*, QByteArrayView> base64[] = {{&kSalt, packet.saltBytes()},
                                                                {&kNonce, packet.nonceBytes()},
                                                                {&kTag, packet.tagBytes()},
                                                                {&kCiphertext, packet.ciphertextBytes()}};
    // The decoded bytes are thrown away, since what counts here is whether decoding succeeds. The
    // length of the result is not looked at.
    for (const auto& [key, value] : base64) {
        if (!PacketCodecs::decodeBase64(value)) {
            return AppStrings::t("packet_bad_base64", {{QStringLiteral("field"), *key}});
        }
    }
    // The size counts UTF-16 units, so a character above U+FFFF counts as two. An id of exactly
    // kMaxIdLength passes.
    if (packet.m_id.size() > kMaxIdLength) {
        return AppStrings::t("packet_id_too_long", {{QStringLiteral("max"), QString::number(kMaxIdLength)},
                                                    {QStringLiteral("n"), QString::number(packet.m_id.size())}});
    }
    if (std::any_of(packet.m_id.cbegin(), packet.m_id.cend(), [](QChar c) { return isControl(c.unicode()); })) {
        return AppStrings::t("packet_id_control");
    }
    return std::nullopt;
}

// The id depends on the four encrypted members alone; label, time and iterations have no part in
// it. Hashing the decoded bytes gives one id for the same data written in the standard or the
// URL-safe alphabet. A member that does not decode is hashed as its text.
QString SeedPacket::contentId(QByteArrayView salt, QByteArrayView nonce, QByteArrayView tag, QByteArrayView ciphertext)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // This prefix, the member order and the length format are all hash input. Changing any of them
    // would give a packet without an id a different one from the id it got before.
    hash.addData("quarvel packet id\n");
    for (const QByteArrayView member : {salt, nonce, tag, ciphertext}) {
        // Each member with its length first, so that no two different packets hash the same bytes.
        const QByteArray bytes = PacketCodecs::decodeBase64(member).value_or(member.toByteArray());
        // Members "ab" and "c" are hashed as "2:ab1:c", while "a" and "bc" give "1:a2:bc"; without
        // the lengths both would be "abc".
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    }
    // Keeps 32 of the 64 hex digits, which is 128 bits of the hash. With the nine characters of
    // the prefix the id is 41 characters long.
    return QStringLiteral("imported-") + QString::fromLatin1(hash.result().toHex().left(32));
}

SeedPacket SeedPacket::fromJsonString(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        // The offset counts bytes of the UTF-8 text, so it runs ahead of the character position
        // once a non-ASCII character has been passed.
        throw PacketFormatError(
            QStringLiteral("Invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()).toStdString());
    }
    // A well-formed array ends here too: this reads a single packet, not a list.
    if (!document.isObject()) {
        throw PacketTypeError("Invalid type: the JSON text must hold an object");
    }
    return fromJson(document.object());
}

SeedPacket SeedPacket::fromQrPayload(const QString& text)
{
    // A file saved with a byte-order mark reads like the same file without it.
    QString cleaned = text.startsWith(QChar(0xfeff)) ? text.mid(1) : text;
    // Line breaks go before the tag is tested, so a payload wrapped in the middle of its tag is
    // still recognised. They must also go before parsing, as JSON allows no raw line break inside
    // a string.
    cleaned.remove(QLatin1Char('\r'));
    cleaned.remove(QLatin1Char('\n'));
    cleaned = cleaned.trimmed();

    // Both tags are five characters long, hence the 5 below, and are handled alike: the packet's
    // version comes from its JSON, not from the tag.
    if (cleaned.startsWith(QLatin1String("QVv1:")) || cleaned.startsWith(QLatin1String("QVv2:"))) {
        QString encoded;
        encoded.reserve(cleaned.size() - 5);
        for (qsizetype i = 5; i < cleaned.size(); ++i) {
            // The strict Base64 decoder fails on white space, so it is dropped here. The plain
            // JSON branch keeps its inner spaces, which may belong to a label.
            if (!cleaned.at(i).isSpace()) {
                encoded += cleaned.at(i);
            }
        }
        const QByteArray bytes = PacketCodecs::decodeBase64OrThrow(encoded, QStringLiteral("the QR payload"));
        return fromJsonString(PacketCodecs::decodeUtf8OrThrow(bytes, QStringLiteral("the QR payload")));
    }
    if (cleaned.startsWith(QLatin1Char('{'))) {
        return fromJsonString(cleaned);
    }
    // Reached for empty text, for a JSON array and for anything else with neither a tag nor an
    // opening brace.
    throw PacketFormatError(invalidPayloadMessage().toStdString());
}

SeedPacket::OrderedJson SeedPacket::toJson() const
{
    return {
        {kVersion, QJsonValue(m_version)},
        {kAlgorithm, QJsonValue(m_algorithm)},
        {kKdf, QJsonValue(m_kdf)},
        {kKdfIterations, QJsonValue(m_kdfIterations)},
        {kSalt, QJsonValue(salt())},
        {kNonce, QJsonValue(nonce())},
        {kTag, QJsonValue(tag())},
        {kCiphertext, QJsonValue(ciphertext())},
        {kCreatedUtc, QJsonValue(m_createdUtc)},
        {kLabel, QJsonValue(m_label)},
        {kId, QJsonValue(m_id)},
    };
}

// QJsonObject does not keep the order of insertion. Where the written order matters, use toJson()
// or toJsonString().
QJsonObject SeedPacket::toJsonObject() const
{
    QJsonObject object;
    for (const auto& member : toJson()) {
        object.insert(member.first, member.second);
    }
    return object;
}

QString SeedPacket::toJsonString() const
{
    QString out = QStringLiteral("{");
    appendMember(out, kVersion, QString::number(m_version));
    appendMember(out, kAlgorithm, jsonStringLiteral(m_algorithm));
    appendMember(out, kKdf, jsonStringLiteral(m_kdf));
    appendMember(out, kKdfIterations, QString::number(m_kdfIterations));
    const std::pair<const QString*, QByteArrayView> base64[] = {
        {&kSalt, saltBytes()}, {&kNonce, nonceBytes()}, {&kTag, tagBytes()}, {&kCiphertext, ciphertextBytes()}};
    for (const auto& [key, bytes] : base64) {
        // The comma needs no test here, because four members have already been written. The value
        // is appended straight from the stored bytes, without a temporary string for each member.
        out += QLatin1Char(',');
        out += jsonStringLiteral(*key);
        out += QLatin1Char(':');
        appendBase64Literal(out, bytes);
    }
    appendMember(out, kCreatedUtc, jsonStringLiteral(m_createdUtc));
    appendMember(out, kLabel, jsonStringLiteral(m_label));
    appendMember(out, kId, jsonStringLiteral(m_id));
    out += QLatin1Char('}');
    return out;
}

// Escapes what JSON demands and leaves other characters as they are, the slash and non-ASCII
// letters included. Each continue moves on to the next character; what the switch does not name
// goes on to the tests below it.
QString SeedPacket::jsonStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case 0x08:
            out += QLatin1String("\\b");
            continue;
        case 0x09:
            out += QLatin1String("\\t");
            continue;
        case 0x0a:
            out += QLatin1String("\\n");
            continue;
        case 0x0c:
            out += QLatin1String("\\f");
            continue;
        case 0x0d:
            out += QLatin1String("\\r");
            continue;
        default:
            break;
        }
        if (u < 0x20) {
            appendHex4(out, u);
        } else if (QChar::isHighSurrogate(u)) {
            if (i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                out += text.at(i);
                out += text.at(i + 1);
                ++i;
            } else {
                appendHex4(out, u);
            }
        } else if (QChar::isLowSurrogate(u)) {
            appendHex4(out, u);
        } else {
            out += QChar(u);
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Fixed text that does not go through AppStrings as the messages of refusal() do, so it stays the
// same in every language.
QString SeedPacket::missingFieldMessage(const QString& key)
{
    return QStringLiteral("Champ manquant : ") + key;
}

QString SeedPacket::invalidPayloadMessage()
{
    return QStringLiteral("Payload QR invalide");
}
