#include "test_support.h"
#include "widgets/embedded_font.h"
#include "widgets/icons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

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
    void sameOutlineAtEverySize_data();
    void sameOutlineAtEverySize();
};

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
    QVERIFY(Icons::available());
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
