#include "models/packet_codecs.h"

#include "models/packet_errors.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QStringDecoder>

namespace PacketCodecs {

QString encodeBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64Encoding));
}

namespace {

char16_t unitOf(QChar c)
{
    return c.unicode();
}

// A byte as unsigned: one above ASCII must fail below, not turn into a negative character.
char16_t unitOf(char c)
{
    return static_cast<unsigned char>(c);
}

// The text in the standard alphabet, the URL-safe characters mapped onto it; none for a character above ASCII.
template <typename Text> std::optional<QByteArray> standardAlphabet(Text text)
{
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const auto c : text) {
        const char16_t u = unitOf(c);
        if (u == u'-') {
            ascii.append('+');
        } else if (u == u'_') {
            ascii.append('/');
        } else if (u < 0x80) {
            ascii.append(static_cast<char>(u));
        } else {
            return std::nullopt;
        }
    }
    return ascii;
}

std::optional<QByteArray> decodeStandard(const std::optional<QByteArray>& ascii)
{
    if (!ascii) {
        return std::nullopt;
    }
    // Qt's decoder rejects characters outside the alphabet and misplaced padding; the length was checked before.
    auto result =
        QByteArray::fromBase64Encoding(*ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        return std::nullopt;
    }
    return std::move(result.decoded);
}

} // namespace

std::optional<QByteArray> decodeBase64(QStringView text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    return decodeStandard(standardAlphabet(text));
}

std::optional<QByteArray> decodeBase64(QByteArrayView text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    return decodeStandard(standardAlphabet(text));
}

QByteArray decodeBase64OrThrow(QStringView text, const QString& what)
{
    std::optional<QByteArray> bytes = decodeBase64(text);
    if (!bytes) {
        throw PacketFormatError(QStringLiteral("Invalid Base64 in %1").arg(what).toStdString());
    }
    return std::move(*bytes);
}

QByteArray decodeBase64OrThrow(QByteArrayView text, const QString& what)
{
    std::optional<QByteArray> bytes = decodeBase64(text);
    if (!bytes) {
        throw PacketFormatError(QStringLiteral("Invalid Base64 in %1").arg(what).toStdString());
    }
    return std::move(*bytes);
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // Stateless: a sequence cut short at the end is an error instead of being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion to QString runs the decoder, so hasError() means something only after this
    // line.
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString decodeUtf8OrThrow(const QByteArray& bytes, const QString& what)
{
    std::optional<QString> text = decodeUtf8(bytes);
    if (!text) {
        throw PacketFormatError(QStringLiteral("Invalid UTF-8 in %1").arg(what).toStdString());
    }
    return std::move(*text);
}

QString formatCreatedUtc(qint64 micros)
{
    qint64 ms = micros / 1000;
    qint64 extraMicros = micros % 1000;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 gives ms 0 and
    // remainder -1, corrected to ms -1 and 999, which prints as 23:59:59.999999.
    if (extraMicros < 0) {
        extraMicros += 1000;
        ms -= 1;
    }
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (extraMicros != 0) {
        // Zero-padded to continue the milliseconds: 12 becomes "012", so ".789" reads ".789012".
        text += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
    }
    text += QLatin1Char('Z');
    return text;
}

QString createdUtcNow()
{
    return formatCreatedUtc(Clock::nowMicros());
}

} // namespace PacketCodecs
