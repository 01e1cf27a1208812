#include "test_support.h"
#include "widgets/navigator.h"
#include "widgets/snapshot_image.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// A page whose every row of pixels differs: a diagonal gradient, with labels straddling the band edges.
class Striped : public QWidget
{
public:
    explicit Striped(QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        for (int i = 0; i < 7; ++i) {
            layout->addWidget(new QLabel(QStringLiteral("line %1 with some words to draw").arg(i)));
        }
    }
    QColor tint = Qt::red;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, tint);
        gradient.setColorAt(1, Qt::blue);
        p.fillRect(rect(), gradient);
        p.setPen(Qt::white);
        p.drawEllipse(rect().adjusted(10, 10, -10, -10));
    }
};

// Counts its paints.
class Counting : public Striped
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        Striped::paintEvent(event);
    }
};

QImage bandedPicture(QWidget* widget, int bands, PictureBuffers* buffers)
{
    QImage result;
    bool done = false;
    new BandedSnapshot(
        widget, bands, buffers,
        [&](QImage picture) {
            result = std::move(picture);
            done = true;
        },
        nullptr);
    if (!QTest::qWaitFor([&] { return done; }, 5000)) {
        return {};
    }
    return result;
}

QRgb centre(QWidget* widget)
{
    const QImage shown = widget->grab().toImage();
    return shown.pixel(shown.width() / 2, 4);
}

} // namespace

class TestPagePictures : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bandsMakeTheWholePicture_data();
    void bandsMakeTheWholePicture();
    void resizedMidwayIsPaintedAgain();
    void pagesUnderTheCoverAreNotPainted();
    void buffersAreReusedCleanAndLetGo();
    void preparedPictureServesTheNextChangeOnlyWhileFresh();
};

void TestPagePictures::bandsMakeTheWholePicture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bands");
    QTest::addColumn<bool>("pooled");
    QTest::newRow("one band") << QSize(300, 200) << 1 << false;
    QTest::newRow("three bands") << QSize(300, 200) << 3 << false;
    QTest::newRow("three bands, odd height, pooled") << QSize(301, 203) << 3 << true;
    QTest::newRow("bands thinner than the edge step") << QSize(300, 170) << 60 << true;
}

void TestPagePictures::bandsMakeTheWholePicture()
{
    QFETCH(QSize, size);
    QFETCH(int, bands);
    QFETCH(bool, pooled);
    // Painted a band at a time, the picture has no seam, gap or doubled row against the picture painted at once.
    Striped page;
    page.resize(size);
    PictureBuffers buffers;
    const QImage whole = snapshotImage(&page);
    const QImage banded = bandedPicture(&page, bands, pooled ? &buffers : nullptr);
    QVERIFY(!banded.isNull());
    QCOMPARE(banded.size(), whole.size());
    QCOMPARE(banded.convertToFormat(QImage::Format_ARGB32), whole.convertToFormat(QImage::Format_ARGB32));
}

void TestPagePictures::resizedMidwayIsPaintedAgain()
{
    Striped page;
    page.resize(300, 200);
    QImage result;
    new BandedSnapshot(
        &page, 3, nullptr, [&](QImage picture) { result = std::move(picture); }, nullptr);
    QCoreApplication::processEvents(); // the first band
    page.resize(320, 240);
    QTRY_VERIFY(!result.isNull());
    QCOMPARE(result.size(), QSize(320, 240));
    QCOMPARE(result.convertToFormat(QImage::Format_ARGB32),
             snapshotImage(&page).convertToFormat(QImage::Format_ARGB32));
}

void TestPagePictures::pagesUnderTheCoverAreNotPainted()
{
    // While a page change is drawn, the real pages are hidden by its cover: a page that repaints itself then (a
    // banner fading in) must not be painted for nothing at each of its frames.
    Navigator::setTransitionsEnabled(true);
    Navigator navigator(new Striped);
    navigator.resize(400, 300);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    auto* next = new Counting;
    navigator.push(next);
    const auto cover = [&navigator] { return navigator.findChild<QWidget*>(QStringLiteral("transitionCover")); };
    const auto animation = [&navigator] { return navigator.findChild<QVariantAnimation*>(); };
    // The animation runs once the incoming page's picture is painted (those paints are pictures, not the screen).
    QTRY_VERIFY(animation() != nullptr && animation()->state() == QAbstractAnimation::Running);
    const int pictured = next->paints;
    for (int frame = 0; frame < 3; ++frame) {
        next->update();
        QCoreApplication::processEvents(); // the repaint asked for
    }
    QVERIFY(cover() != nullptr); // the change was on screen throughout
    QCOMPARE(next->paints, pictured);
    QTRY_VERIFY(cover() == nullptr);
    QTRY_VERIFY(next->paints > pictured); // shown for real once the cover has gone
    Navigator::setTransitionsEnabled(false);
}

void TestPagePictures::buffersAreReusedCleanAndLetGo()
{
    PictureBuffers buffers(std::chrono::milliseconds(50));
    const QSize size(64, 48);
    const uchar* first = nullptr;
    {
        QImage image = buffers.blank(size, 1.0);
        first = image.constBits();
        image.fill(Qt::red);
    }
    QCOMPARE(buffers.idleCount(), 1);
    // The kept buffer holds nothing of the picture it served (a page showing a phrase, say).
    const auto* kept = reinterpret_cast<const quint32*>(first);
    QVERIFY(std::all_of(kept, kept + size.width() * size.height(), [](quint32 pixel) { return pixel == 0; }));
    {
        const QImage again = buffers.blank(size, 1.0);
        QCOMPARE(again.constBits(), first); // the kept buffer serves again...
        QCOMPARE(buffers.idleCount(), 0);
        for (int y = 0; y < again.height(); ++y) {
            for (int x = 0; x < again.width(); ++x) {
                QCOMPARE(again.pixel(x, y), QRgb(0)); // ...cleared: nothing of the last picture shows
            }
        }
    }
    QTRY_COMPARE(buffers.idleCount(), 0); // let go a while after the last picture

    // Made ready ahead on a worker; kept long enough here that a slow worker on a loaded machine does not see them
    // let go before they are counted.
    PictureBuffers ahead(std::chrono::hours(1));
    bool ready = false;
    QObject context;
    ahead.prepare(size, 2, &context, [&] { ready = true; });
    QTRY_VERIFY(ready);
    QCOMPARE(ahead.idleCount(), 2);
    const QImage a = ahead.blank(size, 1.0);
    const QImage b = ahead.blank(size, 1.0);
    QCOMPARE(ahead.idleCount(), 0);
    QVERIFY(a.constBits() != b.constBits());
}

void TestPagePictures::preparedPictureServesTheNextChangeOnlyWhileFresh()
{
    Navigator::setTransitionsEnabled(true);
    auto* page = new Striped;
    Navigator navigator(page);
    navigator.resize(400, 300);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));
    const QRgb red = centre(page);
    page->tint = Qt::green;
    const QRgb green = snapshotImage(page).pixel(200, 4);
    QVERIFY(red != green);
    page->tint = Qt::red;

    // Prepared, then changed: the change shows the page as it was when the picture was painted.
    navigator.prepareLeaving();
    QTRY_VERIFY(navigator.hasPreparedPicture());
    page->tint = Qt::green;
    auto* next = new QWidget;
    navigator.push(next);
    QVERIFY(!navigator.hasPreparedPicture()); // used up
    QCOMPARE(centre(&navigator), red);        // the cover's first frame: the page leaving, from the picture
    navigator.pop();
    QTRY_VERIFY(navigator.top() == page);

    // Kept past its time, the picture goes, and the change paints the page as it is now.
    page->tint = Qt::red;
    navigator.setPreparedPictureLifetime(300);
    navigator.prepareLeaving();
    QTRY_VERIFY(navigator.hasPreparedPicture());
    QTRY_VERIFY(!navigator.hasPreparedPicture());
    page->tint = Qt::green;
    navigator.push(new QWidget);
    QCOMPARE(centre(&navigator), green);
    Navigator::setTransitionsEnabled(false);
}

QUARVEL_TEST_MAIN(TestPagePictures)
#include "tst_page_pictures.moc"
