#include "app_theme.h"
#include "services/locale_notifier.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widgets/appearance.h"
#include "widgets/paint_helpers.h"

#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

enum class Change { MoveUnderShownParent, MoveAncestor, ThemeSwitch, LanguageSwitch };

void setLook(bool dark, bool pro)
{
    ThemeFlags::setDarkMode(dark);
    ThemeFlags::setProTheme(pro);
    themeNotifier().setValue(dark);
    proThemeNotifier().setValue(pro);
}

} // namespace

Q_DECLARE_METATYPE(Change)

// Widgets keep their own fonts and texts in step with the language and theme without being rebuilt.
class TestAppearance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AppTheme::applyAndFollow(*qApp); }
    void fontSurvivesMoveUnderAShownParent();
    void fontSurvivesMoveOfAnAncestor();
    void languageChangeRerunsInPlace();
    void fontSetOnceSurvives_data();
    void fontSetOnceSurvives();
    void standardControlsFollowTheTheme_data();
    void standardControlsFollowTheTheme();
    void everyCharacterKeepsItsGlyph_data();
    void everyCharacterKeepsItsGlyph();
    void interfaceFaceIsTheTypeface();
    void packagedFacesStandInForMissingSystemFaces();
};

void TestAppearance::fontSurvivesMoveUnderAShownParent()
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    host.resize(400, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // A page built on its own (its label already polished under the style sheet), then put in the window.
    auto* page = new QWidget;
    auto* label = new QLabel(QStringLiteral("Quarvel"), page);
    label->ensurePolished();
    bindAppearance(page, [label] { label->setFont(AppTheme::font(28, QFont::Bold)); });
    layout->addWidget(page);
    QCoreApplication::processEvents();

    QCOMPARE(label->font().pixelSize(), 28);
    QCOMPARE(label->font().weight(), QFont::Bold);
}

void TestAppearance::fontSurvivesMoveOfAnAncestor()
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    host.resize(400, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // The page sits inside a frame built on its own; the frame, not the page, is moved into the window (as the lock
    // overlay does with the page stack).
    auto* frame = new QWidget;
    auto* frameLayout = new QVBoxLayout(frame);
    auto* page = new QWidget;
    auto* label = new QLabel(QStringLiteral("Quarvel"), page);
    frameLayout->addWidget(page);
    label->ensurePolished();
    bindAppearance(page, [label] { label->setFont(AppTheme::font(28, QFont::Bold)); });
    layout->addWidget(frame);
    QCoreApplication::processEvents();

    QCOMPARE(label->font().pixelSize(), 28);
}

void TestAppearance::languageChangeRerunsInPlace()
{
    QLabel label;
    bindAppearance(&label, [&label] { label.setText(localeNotifier().value()); });
    changeLocale(QStringLiteral("es"));
    QCOMPARE(label.text(), QStringLiteral("es"));
    changeLocale(QStringLiteral("fr"));
    QCOMPARE(label.text(), QStringLiteral("fr"));
}

void TestAppearance::fontSetOnceSurvives_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("moved under a shown parent") << Change::MoveUnderShownParent;
    QTest::newRow("ancestor moved") << Change::MoveAncestor;
    QTest::newRow("theme switch") << Change::ThemeSwitch;
    QTest::newRow("language switch") << Change::LanguageSwitch;
}

// A font set once with setFont(), never re-applied, stays through anything that re-polishes or relabels.
void TestAppearance::fontSetOnceSurvives()
{
    QFETCH(Change, change);
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    host.resize(400, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    auto* frame = new QWidget;
    auto* frameLayout = new QVBoxLayout(frame);
    auto* label = new QLabel(QStringLiteral("Quarvel"));
    auto* button = new QPushButton(QStringLiteral("OK"));
    auto* field = new QLineEdit;
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(field)}) {
        frameLayout->addWidget(w);
        w->ensurePolished();
        w->setFont(AppTheme::font(28, QFont::Bold));
    }
    switch (change) {
    case Change::MoveUnderShownParent:
    case Change::MoveAncestor: {
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->addWidget(frame);
        layout->addWidget(change == Change::MoveAncestor ? page : frame);
        break;
    }
    case Change::ThemeSwitch:
        layout->addWidget(frame);
        QCoreApplication::processEvents();
        setLook(false, false);
        setLook(false, true);
        setLook(true, false);
        break;
    case Change::LanguageSwitch:
        layout->addWidget(frame);
        QCoreApplication::processEvents();
        changeLocale(QStringLiteral("en"));
        changeLocale(QStringLiteral("fr"));
        break;
    }
    QCoreApplication::processEvents();
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(field)}) {
        QCOMPARE(w->font().pixelSize(), 28);
        QCOMPARE(w->font().weight(), QFont::Bold);
        QCOMPARE(w->font().family(), AppTheme::fontFamily());
    }
    QVERIFY(qApp->styleSheet().isEmpty());
}

void TestAppearance::standardControlsFollowTheTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("pro");
    QTest::newRow("light") << false << false;
    QTest::newRow("pro") << false << true;
    QTest::newRow("dark") << true << false;
}

// Dialogs stand on the surface colour and framed text fields are the filled, bordered field (accent border while
// focused), in the look in force, also for controls made before the switch.
void TestAppearance::standardControlsFollowTheTheme()
{
    QFETCH(bool, dark);
    QFETCH(bool, pro);
    QDialog dialog;
    auto* focused = new QLineEdit(&dialog);
    focused->setGeometry(20, 80, 200, focused->sizeHint().height());
    auto* field = new QLineEdit(&dialog);
    field->setGeometry(20, 20, 200, field->sizeHint().height());
    focused->setFocus();
    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    setLook(dark, pro);
    QCoreApplication::processEvents();

    const QImage image = dialog.grab().toImage();
    QCOMPARE(image.pixelColor(280, 180), AppTheme::surface());
    // The field: surface inside, its border line at the left edge half way down, the text 14 in from the frame.
    const int midY = field->y() + field->height() / 2;
    QCOMPARE(image.pixelColor(field->x() + 5, midY), AppTheme::surface());
    QCOMPARE(image.pixelColor(field->x(), midY), AppTheme::border());
    QCOMPARE(image.pixelColor(focused->x(), focused->y() + focused->height() / 2), AppTheme::accent());
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
    QCOMPARE(field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).left(), 14);
    QVERIFY(field->sizeHint().height() >= field->fontMetrics().height() + 28);

    // The clear button's icon, painted after the switch: its most opaque pixel is the muted text colour.
    const QImage clear = field->style()
                             ->standardIcon(QStyle::SP_LineEditClearButton, nullptr, field)
                             .pixmap(16)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    QColor strongest(0, 0, 0, 0);
    for (int y = 0; y < clear.height(); ++y) {
        for (int x = 0; x < clear.width(); ++x) {
            if (clear.pixelColor(x, y).alpha() > strongest.alpha()) {
                strongest = clear.pixelColor(x, y);
            }
        }
    }
    const QColor muted = AppTheme::textMuted();
    QVERIFY2(std::abs(strongest.red() - muted.red()) <= 2 && std::abs(strongest.green() - muted.green()) <= 2 &&
                 std::abs(strongest.blue() - muted.blue()) <= 2 && strongest.alpha() >= muted.alpha() - 2,
             qPrintable(strongest.name(QColor::HexArgb) + QStringLiteral(" != ") + muted.name(QColor::HexArgb)));
}

void TestAppearance::everyCharacterKeepsItsGlyph_data()
{
    QTest::addColumn<QString>("text");
    // Pairs that the font's ligatures join; packet text (Base64, JSON), passwords and paths are full of them.
    for (const char* text : {"==", "//", "->", "!=", "<=", "www", "0xF", "..."}) {
        QTest::newRow(text) << QString::fromLatin1(text);
    }
}

void TestAppearance::everyCharacterKeepsItsGlyph()
{
    QFETCH(QString, text);
    const QList<QFont> fonts{QApplication::font(), AppTheme::font(13), AppTheme::font(24, QFont::Bold),
                             PaintHelpers::uiFont(11, QFont::Medium, 0.5)};
    for (const QFont& font : fonts) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        QList<quint32> shown;
        for (const QGlyphRun& run : runs) {
            shown += run.glyphIndexes();
        }
        // Each character drawn with the glyph the font maps it to, alone.
        const QRawFont raw = runs.first().rawFont();
        QCOMPARE(raw.familyName(), AppTheme::fontFamily());
        QList<quint32> own;
        for (const QChar c : text) {
            own += raw.glyphIndexesForString(QString(c));
        }
        QCOMPARE(shown, own);
    }
}

void TestAppearance::interfaceFaceIsTheTypeface()
{
    // The system's copy of the typeface is used when it has one; otherwise the packaged faces are. Either way the
    // interface font is JetBrains Mono, in its regular and its bold face.
    for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
        const QFontInfo info(AppTheme::font(14, weight));
        QCOMPARE(info.family(), AppTheme::fontFamily());
        QCOMPARE(info.bold(), weight == QFont::Bold);
    }
}

void TestAppearance::packagedFacesStandInForMissingSystemFaces()
{
    if (qEnvironmentVariableIsSet("QUARVEL_TEST_NO_SYSTEM_FONTS")) {
        QSKIP("the run without system fonts");
    }
    // The test above again, in a process whose font configuration lists no fonts at all.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QFile config(home.filePath(QStringLiteral("fonts.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(
        QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
            .arg(home.filePath(QStringLiteral("none")), home.filePath(QStringLiteral("cache")))
            .toUtf8());
    config.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), config.fileName());
    env.insert(QStringLiteral("QUARVEL_TEST_NO_SYSTEM_FONTS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("interfaceFaceIsTheTypeface")});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
}

QUARVEL_TEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
