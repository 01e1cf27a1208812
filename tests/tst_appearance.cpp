#include "app_theme.h"
#include "services/locale_notifier.h"
#include "test_support.h"
#include "widgets/appearance.h"

#include <QLabel>
#include <QVBoxLayout>

// Widgets keep their own fonts and texts in step with the language and theme without being rebuilt.
class TestAppearance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AppTheme::applyAndFollow(*qApp); }
    void fontSurvivesMoveUnderAShownParent();
    void fontSurvivesMoveOfAnAncestor();
    void languageChangeRerunsInPlace();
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

QUARVEL_TEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
