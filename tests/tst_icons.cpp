#include "test_support.h"
#include "widgets/embedded_font.h"
#include "widgets/icon_outline.h"
#include "widgets/icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRawFont>

#include <algorithm>

namespace {

// The packaged icon font, registered with the font database for the reference pictures.
QString iconFamily()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::applicationFontFamilies(
            addEmbeddedFont(QStringLiteral(":/assets/icons/materialdesignicons-webfont.ttf")));
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

// The icon drawn from the icon font at its own size, through the font database: the outline and the centring
// Icons::pixmap must reproduce.
QImage drawnAtItsOwnSize(int size, Icons::Style style, const QString& glyph)
{
    QFont font(iconFamily());
    font.setPixelSize(size);
    QPainterPath path;
    path.addText(0, 0, font, glyph);
    const QFontMetricsF metrics(font);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(QPointF(size / 2.0, size / 2.0) +
                      QPointF(-metrics.horizontalAdvance(glyph) / 2.0, (metrics.ascent() - metrics.descent()) / 2.0));
    if (style == Icons::Style::Filled) {
        painter.fillPath(path, Qt::black);
    } else {
        QPen pen(Qt::black, qMax<qreal>(1.0, size / 14.0));
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    return image;
}

int worstChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, qAbs(qAlpha(p) - qAlpha(q)), qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                              qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void compiledOutlinesAreTheFonts();
    void sameOutlineAtEverySize_data();
    void sameOutlineAtEverySize();
};

// The tables compiled into the program hold, for every icon, the glyph the icon font has for its character: the same
// points in the same order, the same advance, and the font's ascent and descent. A table made from another font, a
// character mapped to the wrong icon or a curve read back wrongly fails here.
void TestIcons::compiledOutlinesAreTheFonts()
{
    QFile file(QStringLiteral(":/assets/icons/materialdesignicons-webfont.ttf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Icons::OutlineTable& table = Icons::outlineTable();
    const QRawFont font(file.readAll(), table.pixelSize);
    QVERIFY(font.isValid());
    constexpr qreal kTolerance = 1e-3; // the tables keep floats
    QVERIFY(qAbs(font.ascent() - table.ascent) < kTolerance);
    QVERIFY(qAbs(font.descent() - table.descent) < kTolerance);
    for (int i = 0; i < Icons::kIconCount; ++i) {
        const auto icon = Icons::Icon(i);
        const char32_t cp = Icons::codepoint(icon);
        const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&cp, 1));
        QVERIFY2(!glyphs.isEmpty() && glyphs.first() != 0,
                 qPrintable(QStringLiteral("icon %1 is not in the font").arg(i)));
        const QPainterPath expected = font.pathForGlyph(glyphs.first());
        const Icons::Outline& outline = Icons::outlineOf(icon);
        const QPainterPath made = Icons::pathOf(outline);
        QVERIFY(expected.elementCount() > 0);
        QCOMPARE(made.elementCount(), expected.elementCount());
        QCOMPARE(made.fillRule(), expected.fillRule());
        for (int e = 0; e < expected.elementCount(); ++e) {
            const QPainterPath::Element want = expected.elementAt(e);
            const QPainterPath::Element got = made.elementAt(e);
            QVERIFY2(got.type == want.type && qAbs(got.x - want.x) < kTolerance && qAbs(got.y - want.y) < kTolerance,
                     qPrintable(QStringLiteral("icon %1, point %2").arg(i).arg(e)));
        }
        QVERIFY(qAbs(outline.advance - font.advancesForGlyphIndexes(glyphs).value(0).x()) < kTolerance);
    }
}

void TestIcons::sameOutlineAtEverySize_data()
{
    QTest::addColumn<Icons::Icon>("icon");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<int>("size");
    QTest::addColumn<Icons::Style>("style");
    // The glyphs of the font by code point; icons of different shapes (round, square, thin strokes).
    QTest::newRow("home 15") << Icons::Icon::Home << QString(QChar(0xF2DC)) << 15 << Icons::Style::Filled;
    QTest::newRow("home 40") << Icons::Icon::Home << QString(QChar(0xF2DC)) << 40 << Icons::Style::Filled;
    QTest::newRow("arrow 13") << Icons::Icon::ArrowRight << QString(QChar(0xF054)) << 13 << Icons::Style::Filled;
    QTest::newRow("arrow 26 outlined") << Icons::Icon::ArrowRight << QString(QChar(0xF054)) << 26
                                       << Icons::Style::Outlined;
    QTest::newRow("lightbulb 18") << Icons::Icon::Lightbulb << QString(QChar(0xF335)) << 18 << Icons::Style::Filled;
    QTest::newRow("qr scan 22 outlined") << Icons::Icon::QrCodeScan << QString(QChar(0xF433)) << 22
                                         << Icons::Style::Outlined;
}

void TestIcons::sameOutlineAtEverySize()
{
    QFETCH(Icons::Icon, icon);
    QFETCH(QString, glyph);
    QFETCH(int, size);
    QFETCH(Icons::Style, style);
    QVERIFY(!iconFamily().isEmpty());
    const QImage made =
        Icons::pixmap(icon, size, Qt::black, style).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage expected = drawnAtItsOwnSize(size, style, glyph);
    QCOMPARE(made.size(), expected.size());
    // Not blank, and the same picture, give or take rounding at the edges of the anti-aliasing.
    QImage blank(made.size(), made.format());
    blank.fill(Qt::transparent);
    QVERIFY(worstChannelDifference(made, blank) > 200);
    QVERIFY2(worstChannelDifference(made, expected) <= 16,
             qPrintable(QStringLiteral("worst channel difference %1").arg(worstChannelDifference(made, expected))));
}

QUARVEL_TEST_MAIN(TestIcons)
#include "tst_icons.moc"
