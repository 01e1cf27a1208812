#include "services/html_sheet.h"

#include "services/export_error.h"
#include "services/qr_image.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace {

const QString kTemplateResource = QStringLiteral(":/assets/backup_sheet.html");
constexpr int kQrPixels = 1440;

QString loadTemplate()
{
    QFile file(kTemplateResource);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ExportError("The HTML sheet template is missing");
    }
    QString text = QString::fromUtf8(file.readAll());
    // The file ends with a line feed as text files do; the document does not.
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

// The language code goes into an attribute: keep only what a language code can hold.
QString languageCode(const QString& locale)
{
    QString lang;
    for (const QChar c : locale) {
        if ((c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('-')) {
            lang += c;
        }
    }
    return lang.isEmpty() ? QStringLiteral("fr") : lang;
}

// Replaces every "{{name}}" of the template in one pass, so that a value holding such a token (a label typed as
// "{{id}}") is printed as it is and never filled in itself.
QString fill(const QString& text, const QHash<QString, QString>& values)
{
    static const QRegularExpression token(QStringLiteral("\\{\\{([a-z_0-9]+)\\}\\}"));
    QString out;
    out.reserve(text.size() + 4096);
    qsizetype last = 0;
    for (const QRegularExpressionMatch& match : token.globalMatch(text)) {
        const auto value = values.constFind(match.captured(1));
        if (value == values.constEnd()) {
            throw ExportError("The HTML sheet template names an unknown value");
        }
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += *value;
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString HtmlSheet::build(const SeedPacket& packet, const SheetTexts& texts)
{
    const QByteArray png = QrImage::png(packet.toJsonString(), kQrPixels);
    return fromTemplate(packet, QString::fromLatin1(png.toBase64()), texts);
}

QString HtmlSheet::fromTemplate(const SeedPacket& packet, const QString& qrBase64, const SheetTexts& texts)
{
    // Texts are escaped here; the language code, the time stamp, the number, the Base64 image and the version
    // cannot hold markup.
    const QHash<QString, QString> values{
        {QStringLiteral("lang"), languageCode(texts.locale)},
        {QStringLiteral("date_prefix"), esc(texts.datePrefix)},
        {QStringLiteral("stamp"), texts.stamp},
        {QStringLiteral("pw_warn"), esc(texts.pwWarn)},
        {QStringLiteral("id"), esc(packet.id())},
        {QStringLiteral("label"), esc(SheetContent::label(packet, texts))},
        {QStringLiteral("algorithm_caption"), esc(texts.algorithm)},
        {QStringLiteral("algorithm"), esc(packet.algorithm())},
        {QStringLiteral("kdf"), esc(packet.kdf())},
        {QStringLiteral("kdf_iterations"), QString::number(packet.kdfIterations())},
        {QStringLiteral("iterations"), esc(texts.iterations)},
        {QStringLiteral("created_utc"), esc(packet.createdUtc())},
        {QStringLiteral("field_hint"), esc(texts.fieldHint)},
        {QStringLiteral("field_place"), esc(texts.fieldPlace)},
        {QStringLiteral("qr_base64"), qrBase64},
        {QStringLiteral("howto"), esc(texts.howto)},
        {QStringLiteral("step_app"), esc(texts.stepApp)},
        {QStringLiteral("scan_hint"), esc(texts.scanHint)},
        {QStringLiteral("step_pwd"), esc(texts.stepPwd)},
        {QStringLiteral("payload"), esc(SheetContent::wrapPayloadForPrint(SheetContent::printedText(packet)))},
        {QStringLiteral("version"), texts.version},
        {QStringLiteral("footer"), esc(texts.footer)},
    };
    return fill(loadTemplate(), values);
}

QString HtmlSheet::esc(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}
