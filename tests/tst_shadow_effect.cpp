// The card and button shadow: it must look like the QGraphicsDropShadowEffect it replaced (same reach, offset and
// strength), whatever the size of the face, and leave the widget's own pixels alone.

#include "test_support.h"
#include "widgets/shadow_effect.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QWidget>

namespace {

constexpr int kBorder = 80;

// A rounded face in pure red, so its pixels tell apart from the shadow's greys.
class Face : public QWidget
{
public:
    Face(qreal radius, int inset, QWidget* parent) : QWidget(parent), m_radius(radius), m_inset(inset) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        p.drawRoundedRect(QRectF(rect()).adjusted(m_inset, m_inset, -m_inset, -m_inset), m_radius, m_radius);
    }

private:
    qreal m_radius;
    int m_inset;
};

// The widget on white with the effect, as the window shows it: for each pixel, how dark the shadow made it
// (0..255 of the shadow's grey), or -1 where the face itself is.
QVector<int> shadowOf(QGraphicsEffect* effect, QSize size, qreal radius, int inset, QSize* shotSize)
{
    QWidget root;
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    root.setPalette(white);
    root.setAutoFillBackground(true);
    root.resize(size + QSize(2 * kBorder, 2 * kBorder));
    auto* face = new Face(radius, inset, &root);
    face->setGeometry(QRect(QPoint(kBorder, kBorder), size));
    face->setGraphicsEffect(effect);
    root.show();
    if (!QTest::qWaitForWindowExposed(&root)) {
        return {};
    }
    const QImage image = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    *shotSize = image.size();
    QVector<int> dark;
    dark.reserve(image.width() * image.height());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            dark.append(qRed(c) > qGreen(c) + 8 ? -1 : 255 - qGreen(c));
        }
    }
    return dark;
}

} // namespace

class TestShadowEffect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void looksLikeQtDropShadow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<int>("inset");
        QTest::addColumn<qreal>("blur");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QColor>("colour");
        const QColor black(Qt::black);
        // Large faces are drawn in nine pieces from one picture; narrow ones from a picture of their own length.
        QTest::newRow("card, nine pieces") << QSize(420, 180) << 16.0 << 0 << 20.0 << QPointF(0, 4) << black;
        QTest::newRow("wide button, one to one down") << QSize(300, 44) << 12.0 << 0 << 20.0 << QPointF(0, 4) << black;
        QTest::newRow("small button, one to one") << QSize(60, 36) << 12.0 << 0 << 20.0 << QPointF(0, 4) << black;
        QTest::newRow("action card, inset face") << QSize(360, 150) << 18.0 << 6 << 28.0 << QPointF(0, 8) << black;
        QTest::newRow("halo, no offset") << QSize(240, 120) << 14.0 << 0 << 16.0 << QPointF(0, 0) << black;
        QTest::newRow("wide blur") << QSize(300, 120) << 12.0 << 0 << 32.0 << QPointF(0, 4) << black;
        QTest::newRow("faint accent") << QSize(300, 120) << 12.0 << 0 << 20.0 << QPointF(0, 4)
                                      << QColor(0x66, 0x33, 0xcc, 77);
    }

    // Outside the face, every pixel is within a few levels of what QGraphicsDropShadowEffect painted, and the
    // shadow's whole weight is within a fifth of its; the face's own pixels are untouched.
    void looksLikeQtDropShadow()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, radius);
        QFETCH(int, inset);
        QFETCH(qreal, blur);
        QFETCH(QPointF, offset);
        QFETCH(QColor, colour);

        auto* qt = new QGraphicsDropShadowEffect;
        qt->setBlurRadius(blur);
        qt->setOffset(offset);
        qt->setColor(colour);
        auto* ours = new ShadowEffect;
        ours->setBlurRadius(blur);
        ours->setOffset(offset.x(), offset.y());
        ours->setColor(colour);
        ours->setShape(radius, inset);
        QCOMPARE(ours->boundingRectFor(QRectF(QPointF(0, 0), size)), qt->boundingRectFor(QRectF(QPointF(0, 0), size)));

        QSize shot;
        const QVector<int> expected = shadowOf(qt, size, radius, inset, &shot);
        const QVector<int> actual = shadowOf(ours, size, radius, inset, &shot);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(actual.size(), expected.size());
        int worst = 0;
        QPoint worstAt;
        qint64 expectedWeight = 0;
        qint64 actualWeight = 0;
        for (int i = 0; i < expected.size(); ++i) {
            const QPoint at(i % shot.width(), i / shot.width());
            if (expected[i] < 0 || actual[i] < 0) {
                // The face: the same pixels either way (its antialiased rim may differ by a shade).
                const bool rim = expected[i] >= 0 || actual[i] >= 0;
                QVERIFY2(!rim || qAbs(qMax(expected[i], 0) - qMax(actual[i], 0)) < 200,
                         qPrintable(QStringLiteral("face differs at %1,%2").arg(at.x()).arg(at.y())));
                continue;
            }
            expectedWeight += expected[i];
            actualWeight += actual[i];
            const int difference = qAbs(expected[i] - actual[i]);
            if (difference > worst) {
                worst = difference;
                worstAt = at;
            }
        }
        QVERIFY2(worst <= 28,
                 qPrintable(QStringLiteral("%1 levels apart at %2,%3").arg(worst).arg(worstAt.x()).arg(worstAt.y())));
        QVERIFY(expectedWeight > 0);
        QVERIFY2(qAbs(actualWeight - expectedWeight) <= expectedWeight / 5,
                 qPrintable(QStringLiteral("weight %1 against %2").arg(actualWeight).arg(expectedWeight)));
    }

    // On a screen of twice the density the shadow covers the same logical area with the same strength: it is blurred
    // in logical pixels, and the nine pieces meet without seams.
    void sameLookAtTwiceTheDensity()
    {
        const QRectF face(30, 30, 300, 120);
        const QColor colour(0, 0, 0, 200);
        const auto paint = [&](qreal dpr) {
            QImage image(QSize(360, 180) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter p(&image);
            ShadowEffect::paintShadow(p, face, 16, 20, colour);
            return image;
        };
        const QImage single = paint(1);
        const QImage twice = paint(2);
        int worst = 0;
        for (int y = 0; y < single.height(); ++y) {
            for (int x = 0; x < single.width(); ++x) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        sum += qAlpha(twice.pixel(2 * x + dx, 2 * y + dy));
                    }
                }
                worst = qMax(worst, qAbs(sum / 4 - qAlpha(single.pixel(x, y))));
            }
        }
        QVERIFY2(worst <= 12, qPrintable(QStringLiteral("%1 levels apart").arg(worst)));
        QCOMPARE(qAlpha(single.pixel(180, 90)), 200); // under the face's middle: the colour's full strength
        QCOMPARE(qAlpha(single.pixel(2, 2)), 0);      // beyond the blur: nothing
    }
};

QUARVEL_TEST_MAIN(TestShadowEffect)
#include "tst_shadow_effect.moc"
