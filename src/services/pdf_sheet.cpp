#include "services/pdf_sheet.h"

#include "services/export_error.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

// Sheet palette.
const QColor kInk(0x11, 0x11, 0x16);
const QColor kInk2(0x3F, 0x3F, 0x4B);
const QColor kInk3(0x5E, 0x5E, 0x72);
const QColor kRule(0xE2, 0xE2, 0xEA);
const QColor kAccent(0x6D, 0x28, 0xD9);
const QColor kAlert(0xC0, 0x18, 0x2B);

// A4 in points, and the sheet's own margins.
constexpr qreal kPageWidth = 595.28;
constexpr qreal kPageHeight = 841.89;
constexpr qreal kMarginX = 48.0;
constexpr qreal kMarginY = 34.0;
constexpr qreal kContentWidth = kPageWidth - 2 * kMarginX;
// The PDF writer draws at 1200 dots per inch; the layout below is in points.
constexpr int kPdfResolution = 1200;

const QString kRegularFontAsset = QStringLiteral(":/assets/fonts/JetBrainsMono-Regular.ttf");
const QString kBoldFontAsset = QStringLiteral(":/assets/fonts/JetBrainsMono-Bold.ttf");

// ---- caches -------------------------------------------------------------------------------------------------------

QMutex g_cacheMutex;
QString g_fontFamily; // the family of the registered asset fonts; empty while they are not loaded
int g_regularFontId = -1;
int g_boldFontId = -1;

// The family to set the sheet in: JetBrains Mono from the assets (regular and bold registered together), or, when
// either asset cannot be read or parsed, the platform's fixed-pitch font; the next export then tries the assets again.
QString loadPdfFonts()
{
    QMutexLocker lock(&g_cacheMutex);
    if (!g_fontFamily.isEmpty()) {
        return g_fontFamily;
    }
    QByteArray regular;
    QByteArray bold;
    QFile regularFile(kRegularFontAsset);
    if (regularFile.open(QIODevice::ReadOnly)) {
        regular = regularFile.readAll();
    }
    QFile boldFile(kBoldFontAsset);
    if (boldFile.open(QIODevice::ReadOnly)) {
        bold = boldFile.readAll();
    }
    if (!regular.isEmpty() && !bold.isEmpty()) {
        g_regularFontId = QFontDatabase::addApplicationFontFromData(regular);
        g_boldFontId = QFontDatabase::addApplicationFontFromData(bold);
        const QStringList families =
            g_regularFontId >= 0 ? QFontDatabase::applicationFontFamilies(g_regularFontId) : QStringList();
        if (g_regularFontId >= 0 && g_boldFontId >= 0 && !families.isEmpty()) {
            g_fontFamily = families.first();
            return g_fontFamily;
        }
    }
    if (g_regularFontId >= 0) {
        QFontDatabase::removeApplicationFont(g_regularFontId);
    }
    if (g_boldFontId >= 0) {
        QFontDatabase::removeApplicationFont(g_boldFontId);
    }
    g_regularFontId = -1;
    g_boldFontId = -1;
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

// ---- PDF layout ---------------------------------------------------------------------------------------------------

// Draws the sheet in points on a QPdfWriter page, top to bottom.
class SheetPainter
{
public:
    SheetPainter(QPdfWriter& writer, QPainter& painter, QString family, qreal yOffset)
        : m_writer(writer), m_painter(painter), m_family(std::move(family)), m_yOffset(yOffset)
    {
    }

    QFont font(qreal size, bool bold, qreal letterSpacing)
    {
        QFont f(m_family);
        f.setStyleHint(QFont::Monospace);
        f.setPointSizeF(size);
        f.setWeight(bold ? QFont::Bold : QFont::Normal);
        f.setKerning(false);
        // No shaping: the font's programming ligatures would join "==" and "//", which Base64 and JSON are full of,
        // into glyphs that a reader copies wrongly.
        f.setStyleStrategy(QFont::PreferNoShaping);
        if (letterSpacing != 0) {
            f.setLetterSpacing(QFont::AbsoluteSpacing, dev(letterSpacing) / spacingUnit(f));
        }
        return f;
    }

    // Lays text out in a column of the given width, wrapped, with extra space between lines, at most maxLines lines
    // (0: no limit, line breaks of the text count); draws it at (x, y) when draw is set. Answers the height taken.
    qreal text(const QString& text, const QFont& f, const QColor& colour, qreal x, qreal y, qreal width,
               qreal lineSpacing, int maxLines, bool draw,
               QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere)
    {
        QTextLayout layout(withLineBreaks(text), f, &m_writer);
        QTextOption option;
        option.setWrapMode(wrap);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        qreal height = 0;
        int lines = 0;
        while (maxLines == 0 || lines < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(dev(width));
            if (lines > 0) {
                height += dev(lineSpacing);
            }
            line.setPosition(QPointF(0, height));
            height += line.height();
            ++lines;
        }
        layout.endLayout();
        if (draw) {
            m_painter.setPen(colour);
            layout.draw(&m_painter, QPointF(dev(x), dev(y + m_yOffset)));
        }
        return height / scale();
    }

    void fill(qreal x, qreal y, qreal w, qreal h, const QColor& colour)
    {
        m_painter.fillRect(QRectF(dev(x), dev(y + m_yOffset), dev(w), dev(h)), colour);
    }

    // A rectangle whose border of the given width lies inside it.
    void frame(qreal x, qreal y, qreal w, qreal h, qreal border, const QColor& colour)
    {
        fill(x, y, w, border, colour);
        fill(x, y + h - border, w, border, colour);
        fill(x, y + border, border, h - 2 * border, colour);
        fill(x + w - border, y + border, border, h - 2 * border, colour);
    }

    void image(const QImage& img, qreal x, qreal y, qreal w, qreal h)
    {
        m_painter.drawImage(QRectF(dev(x), dev(y + m_yOffset), dev(w), dev(h)), img);
    }

private:
    qreal scale() const { return qreal(kPdfResolution) / 72.0; }

    // QTextLayout breaks a line only at U+2028 and would run "a\nb" together as "ab": a label typed on several
    // lines keeps them.
    static QString withLineBreaks(QString text)
    {
        text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
        text.replace(QLatin1Char('\r'), QChar::LineSeparator);
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return text;
    }

    // Device units that one unit of QFont's absolute letter spacing adds per character on this writer. Qt scales the
    // spacing by the ratio of the device's resolution to the screen's, so it is measured rather than assumed.
    qreal spacingUnit(const QFont& base)
    {
        if (m_spacingUnit <= 0) {
            constexpr int kChars = 10;
            constexpr qreal kProbe = 100;
            const QString probe(kChars, QLatin1Char('M'));
            QFont spaced = base;
            spaced.setLetterSpacing(QFont::AbsoluteSpacing, kProbe);
            const qreal measured = (naturalWidth(probe, spaced) - naturalWidth(probe, base)) / (kChars * kProbe);
            m_spacingUnit = measured > 0 ? measured : 1.0;
        }
        return m_spacingUnit;
    }

    qreal naturalWidth(const QString& text, const QFont& f)
    {
        QTextLayout layout(text, f, &m_writer);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e9);
        layout.endLayout();
        return line.naturalTextWidth();
    }

    qreal m_spacingUnit = 0;
    qreal dev(qreal points) const { return points * scale(); }

    QPdfWriter& m_writer;
    QPainter& m_painter;
    QString m_family;
    qreal m_yOffset;
};

struct PayloadStyle
{
    qreal fontSize;
    qreal lineSpacing;
};

PayloadStyle payloadStyle(int lines)
{
    if (lines <= 9) {
        return {7.5, 1.2};
    }
    return {7.0, lines <= 13 ? 1.0 : 0.4};
}

// ---- PDF document information -------------------------------------------------------------------------------------

// The end of the PDF literal string that opens at pdf[open] == '(' (balanced parentheses, backslash escapes), or -1.
qsizetype literalStringEnd(const QByteArray& pdf, qsizetype open, qsizetype limit)
{
    int depth = 0;
    for (qsizetype i = open; i < limit; ++i) {
        const char c = pdf.at(i);
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) {
                return i + 1;
            }
        }
    }
    return -1;
}

// Overwrites pdf[from, to) with replacement padded by spaces; refuses (false) when it does not fit.
bool overwrite(QByteArray& pdf, qsizetype from, qsizetype to, const QByteArray& replacement)
{
    if (replacement.size() > to - from) {
        return false;
    }
    QByteArray padded = replacement;
    padded.append(QByteArray(to - from - replacement.size(), ' '));
    pdf.replace(from, to - from, padded);
    return true;
}

// The PDF writer names itself as the producer and writes an empty creator, and sizes the page in whole points. The
// sheet names Quarvel as producer, carries no creator, and is exactly A4 (595.28 x 841.89 points). These entries are
// rewritten in place with the same byte length, so every cross-reference offset stays valid; anything not found in
// the expected form is left as the writer made it.
void finishPdfInfo(QByteArray& pdf)
{
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    if (trailer >= 0) {
        const qsizetype info = pdf.indexOf("/Info ", trailer);
        if (info >= 0) {
            const qsizetype numStart = info + 6;
            qsizetype numEnd = numStart;
            while (numEnd < pdf.size() && std::isdigit(static_cast<unsigned char>(pdf.at(numEnd)))) {
                ++numEnd;
            }
            const QByteArray objHeader = "\n" + pdf.mid(numStart, numEnd - numStart) + " 0 obj";
            const qsizetype objStart = numEnd > numStart ? pdf.indexOf(objHeader) : -1;
            const qsizetype objEnd = objStart >= 0 ? pdf.indexOf("endobj", objStart) : -1;
            if (objStart >= 0 && objEnd > objStart) {
                const qsizetype producer = pdf.indexOf("\n/Producer (", objStart);
                if (producer >= 0 && producer < objEnd) {
                    const qsizetype open = producer + qsizetype(sizeof("\n/Producer ") - 1);
                    const qsizetype end = literalStringEnd(pdf, open, objEnd);
                    if (end > 0) {
                        overwrite(pdf, producer + 1, end, "/Producer (Quarvel)");
                    }
                }
                const qsizetype creator = pdf.indexOf("\n/Creator (", objStart);
                if (creator >= 0 && creator < objEnd) {
                    const qsizetype open = creator + qsizetype(sizeof("\n/Creator ") - 1);
                    const qsizetype end = literalStringEnd(pdf, open, objEnd);
                    if (end > 0) {
                        overwrite(pdf, creator + 1, end, QByteArray());
                    }
                }
            }
        }
    }
    const QByteArray wholePoints = "/MediaBox [0 0 595.000000 842.000000]";
    const QByteArray exactA4 = "/MediaBox [0 0 595.280000 841.890000]";
    static_assert(sizeof("/MediaBox [0 0 595.000000 842.000000]") == sizeof("/MediaBox [0 0 595.280000 841.890000]"));
    pdf.replace(wholePoints, exactA4);
}

} // namespace

QByteArray PdfSheet::build(const SeedPacket& packet, const QByteArray& png, const SheetTexts& texts)
{
    const QString lbl = SheetContent::label(packet, texts);
    const QString payload = SheetContent::wrapPayloadForPrint(SheetContent::printedText(packet));
    const QStringList payloadLines = payload.split(QLatin1Char('\n'));
    const PayloadStyle style = payloadStyle(int(payloadLines.size()));
    const QString family = loadPdfFonts();

    QImage qr;
    if (!qr.loadFromData(png, "PNG")) {
        throw ExportError("The QR image could not be read");
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("Quarvel Backup"));
        writer.setResolution(kPdfResolution);
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer)) {
            throw ExportError("The PDF writer could not start");
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Without this the writer may store the QR image as JPEG, whose ringing greys the module edges.
        painter.setRenderHint(QPainter::LosslessImageRendering, true);
        // The writer's page is whole points high and is trimmed to exact A4 afterwards; shift down by the difference
        // so that the top margin stays as laid out.
        const qreal yOffset = QPageSize(QPageSize::A4).sizePoints().height() - kPageHeight;
        SheetPainter s(writer, painter, family, yOffset);

        const qreal x = kMarginX;
        const qreal w = kContentWidth;
        const QFont captionFont = s.font(7.5, true, 1.1);
        const QFont valueFont = s.font(9, false, 0);
        const QFont numberFont = s.font(8, true, 0);
        const QFont stepFont = s.font(8, false, 0);
        const QFont payloadFont = s.font(style.fontSize, false, 0.2);
        const QFont footerFont = s.font(7.5, false, 0.4);
        constexpr qreal kCaptionWidth = 150;
        constexpr qreal kRowPad = 3.5;
        constexpr qreal kRuleWidth = 0.6;
        constexpr qreal kQrBox = 300;
        // A long label lengthens the packet text; the QR square gives up room before anything leaves the page.
        constexpr qreal kMinQrBox = 200;
        constexpr qreal kBoxPadX = 12;
        constexpr qreal kBoxPadY = 9;

        // Elements 1 to 25, from the top margin; answers where the payload box begins.
        const auto drawTop = [&](bool draw, qreal qrBox) {
            qreal y = kMarginY;
            // 1-2: top bar.
            if (draw) {
                s.fill(x, y, w, 2, kAccent);
            }
            y += 2 + 12;
            // 3-4: title.
            y += s.text(QStringLiteral("QUARVEL BACKUP"), s.font(12.5, true, 3), kInk, x, y, w, 0, 0, draw) + 6;
            // 5-6: export date.
            y += s.text(texts.datePrefix + QLatin1Char(' ') + texts.stamp + QStringLiteral(" UTC"),
                        s.font(8, false, 0.4), kInk3, x, y, w, 0, 0, draw) +
                 10;
            // 7-8: password warning.
            y += s.text(texts.pwWarn, s.font(8, true, 0), kAlert, x, y, w, 1.5, 0, draw) + 12;

            // 9-15: the ruled table of the packet's public data.
            const auto row = [&](const QString& caption, const std::optional<QString>& value, int maxLines) {
                if (draw) {
                    s.fill(x, y, w, kRuleWidth, kRule);
                }
                const qreal top = y + kRowPad;
                const qreal captionHeight =
                    s.text(caption.toUpper(), captionFont, kAccent, x, top, kCaptionWidth, 0, 0, draw);
                const qreal valueHeight = value ? s.text(*value, valueFont, kInk, x + kCaptionWidth, top,
                                                         w - kCaptionWidth, 1.5, maxLines, draw)
                                                : 16.0;
                y = top + std::max(captionHeight, valueHeight) + kRowPad;
            };
            row(QStringLiteral("ID"), packet.id(), 0);
            row(QStringLiteral("Label"), lbl, 2);
            row(texts.algorithm, packet.algorithm(), 0);
            row(QStringLiteral("KDF"),
                packet.kdf() + QStringLiteral(" (") + QString::number(packet.kdfIterations()) + QLatin1Char(' ') +
                    texts.iterations + QLatin1Char(')'),
                0);
            row(QStringLiteral("Date"), packet.createdUtc(), 0);
            row(texts.fieldHint, std::nullopt, 0);
            row(texts.fieldPlace, std::nullopt, 0);
            // 16-17: closing rule.
            if (draw) {
                s.fill(x, y, w, kRuleWidth, kRule);
            }
            y += kRuleWidth + 14;

            // 18-19: the QR code, fitted into its square, centred.
            if (draw) {
                const qreal scale = std::min(qrBox / qr.width(), qrBox / qr.height());
                const qreal qrW = qr.width() * scale;
                const qreal qrH = qr.height() * scale;
                s.image(qr, x + (w - qrW) / 2, y + (qrBox - qrH) / 2, qrW, qrH);
            }
            y += qrBox + 14;

            // 20-21: section caption.
            y += s.text(texts.howto.toUpper(), captionFont, kAccent, x, y, w, 0, 0, draw) + 5;
            // 22-25: the three recovery steps.
            const auto step = [&](const QString& number, const QString& text) {
                y += 3;
                const qreal numberHeight = s.text(number, numberFont, kAccent, x, y, 14, 0, 0, draw);
                const qreal textHeight = s.text(text, stepFont, kInk2, x + 14, y, w - 14, 1.5, 0, draw);
                y += std::max(numberHeight, textHeight);
            };
            step(QStringLiteral("1"), texts.stepApp);
            step(QStringLiteral("2"), texts.scanHint);
            step(QStringLiteral("3"), texts.stepPwd);
            return y + 12;
        };

        // 26: each wrapped line of the packet text is one printed line (wider lines than the box break anywhere).
        const auto payloadLineHeight = [&](const QString& line, qreal y, bool draw) {
            return s.text(line, payloadFont, kInk, x + kBoxPadX, y, w - 2 * kBoxPadX, style.lineSpacing, 0, draw,
                          QTextOption::WrapAnywhere);
        };
        qreal payloadHeight = 2 * kBoxPadY;
        for (qsizetype i = 0; i < payloadLines.size(); ++i) {
            payloadHeight += (i > 0 ? style.lineSpacing : 0) + payloadLineHeight(payloadLines.at(i), 0, false);
        }

        // 28-30: rule and footer at the foot of every page; the spacer (27) is whatever is left above them.
        const QString footer = QStringLiteral("Quarvel v") + texts.version + QStringLiteral(" - ") + texts.footer;
        const qreal footerHeight = s.text(footer, footerFont, kInk3, x, 0, w, 0, 0, false);
        const qreal footerTop = kPageHeight - kMarginY - footerHeight;
        const qreal contentLimit = footerTop - 8 - kRuleWidth;
        const auto drawFooter = [&] {
            s.fill(x, footerTop - 8 - kRuleWidth, w, kRuleWidth, kRule);
            s.text(footer, footerFont, kInk3, x, footerTop, w, 0, 0, true);
        };

        const qreal overflow = drawTop(false, kQrBox) + payloadHeight - contentLimit;
        const qreal qrBox = overflow > 0 ? std::max(kMinQrBox, kQrBox - overflow) : kQrBox;
        qreal boxTop = drawTop(true, qrBox);

        // Only a packet text far longer than any phrase and label of normal length still does not fit: its box then
        // goes on over further pages rather than off the paper.
        qreal ty = boxTop + kBoxPadY;
        int linesOnPage = 0;
        for (qsizetype i = 0; i < payloadLines.size(); ++i) {
            const qreal gap = linesOnPage > 0 ? style.lineSpacing : 0;
            const qreal h = payloadLineHeight(payloadLines.at(i), 0, false);
            if (linesOnPage > 0 && ty + gap + h + kBoxPadY > contentLimit) {
                s.frame(x, boxTop, w, ty + kBoxPadY - boxTop, kRuleWidth, kRule);
                drawFooter();
                if (!writer.newPage()) {
                    throw ExportError("The PDF writer failed");
                }
                boxTop = kMarginY;
                ty = boxTop + kBoxPadY;
                linesOnPage = 0;
            } else {
                ty += gap;
            }
            ty += payloadLineHeight(payloadLines.at(i), ty, true);
            ++linesOnPage;
        }
        s.frame(x, boxTop, w, ty + kBoxPadY - boxTop, kRuleWidth, kRule);
        drawFooter();
        if (!painter.end()) {
            throw ExportError("The PDF writer failed");
        }
    }
    buffer.close();
    if (bytes.isEmpty()) {
        throw ExportError("The PDF writer failed");
    }
    finishPdfInfo(bytes);
    return bytes;
}
