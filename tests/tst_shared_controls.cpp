/*
 * Drives the shared controls as a user would, with mouse clicks, keystrokes and accessibility
 * actions, and checks their state, announced text and grabbed pixels. Language and theme are
 * process-wide settings reached through static setters, so they are put back to English and the
 * plain dark theme before each test and each data row; a test may change them and leave them
 * changed. Tests that click, type or measure visible state first show the widget and wait until it
 * is exposed. The last test checks no looks: on request it draws the controls together under three
 * themes and saves a picture of each.
 */
#include "app_theme.h"
#include "l10n/app_strings.h"
#include "services/locale_notifier.h"
#include "services/theme_notifier.h"
#include "test_support.h"
#include "widget_support.h"
#include "widgets/app_button.h"
#include "widgets/app_text_field.h"
#include "widgets/confirm_dialog.h"
#include "widgets/control_kit.h"
#include "widgets/flat_buttons.h"
#include "widgets/gradient_background.h"
#include "widgets/paint_helpers.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QVBoxLayout>

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data is not a
// test itself: it fills the table for the slot of the same name without the suffix, so the two
// must be renamed together.
class TestSharedControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void buttonTakesClicksOnlyWithActionAndNotLoading_data();
    void buttonTakesClicksOnlyWithActionAndNotLoading();
    void outlinedButtonHasNoShadow();
    void turningSpinnerRepaintsOnlyItself();
    void secretFieldRevealToggles();
    void plainFieldHasNoRevealButton();
    void validatorShowsAndClearsErrorText();
    void strengthBarLevels_data();
    void strengthBarLevels();
    void strengthIsAnnounced();
    void deleteCheckBoxIsPlainlyVisible_data();
    void deleteCheckBoxIsPlainlyVisible();
    void strengthBarFollowsLanguage();
    void dividerIsHeardAsASeparator();
    void screenshots();
};

// Runs before every test and again before every data row. Without it the Spanish left by
// strengthBarFollowsLanguage, or the flags of the last theme row, would reach later tests, which
// compare English level names and theme colours.
void TestSharedControls::init()
{
    AppStrings::setLocale(QStringLiteral("en"));
    ThemeFlags::setProTheme(false);
    ThemeFlags::setDarkMode(true);
}

// The expected calls are per click, and double as the expected enabled state: a row with 0 must
// also be disabled. Having an action is not enough, as the loading row shows.
void TestSharedControls::buttonTakesClicksOnlyWithActionAndNotLoading_data()
{
    QTest::addColumn<bool>("withAction");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("outlined");
    QTest::addColumn<int>("expectedCalls");
    QTest::newRow("enabled") << true << false << false << 1;
    QTest::newRow("enabled outlined") << true << false << true << 1;
    QTest::newRow("no action") << false << false << false << 0;
    QTest::newRow("loading") << true << true << false << 0;
}

void TestSharedControls::buttonTakesClicksOnlyWithActionAndNotLoading()
{
    QFETCH(bool, withAction);
    QFETCH(bool, loading);
    QFETCH(bool, outlined);
    QFETCH(int, expectedCalls);

    int calls = 0;
    // Built without an action, so the "no action" row leaves it exactly as constructed.
    AppButton button(QStringLiteral("Encrypt"));
    if (withAction) {
        button.setOnPressed([&calls] { ++calls; });
    }
    button.setOutlined(outlined);
    button.setLoading(loading);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QCOMPARE(button.height(), 52);

    // Two clicks, so an enabled button must call its action each time: 2 * 1 = 2 calls, against 2
    // * 0 = 0 for a disabled one.
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(calls, 2 * expectedCalls);
    QCOMPARE(button.isEnabled(), expectedCalls > 0);
    // A disabled button casts no shadow; an enabled filled one does.
    QCOMPARE(button.hasShadow(), expectedCalls > 0 && !outlined);

    // Loading ends: the button takes clicks again.
    if (withAction && loading) {
        // The count was 0 up to here, so exactly 1 after a single click also proves that the two
        // clicks made while loading were dropped and not kept for later.
        button.setLoading(false);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(calls, 1);
    }
}

void TestSharedControls::outlinedButtonHasNoShadow()
{
    // The empty action keeps the button enabled, so the outline alone decides the shadow here.
    // Switching it back shows that the shadow returns without building a new button.
    AppButton button(QStringLiteral("Cancel"), [] {});
    button.setOutlined(true);
    QVERIFY(!button.hasShadow());
    button.setOutlined(false);
    QVERIFY(button.hasShadow());
}

void TestSharedControls::turningSpinnerRepaintsOnlyItself()
{
    // While a derivation runs, the spinner turns at every frame: the rest of the face (and the page beneath it) is
    // not painted again each time.
    QWidget page;
    page.resize(500, 120);
    auto* button = new AppButton(
        QStringLiteral("Encrypt my seed"), [] {}, &page);
    button->setGeometry(20, 30, 460, 52);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    button->setLoading(true);
    QTest::qWait(300); // the face fades to its disabled look over 200 ms, painted whole at each step

    // Records the rectangle of each paint event sent to the button. The type is checked before the
    // cast, as the filter sees events of every kind, and returning false lets the button go on to
    // paint as usual.
    struct PaintAreas : QObject
    {
        QList<QRect> areas;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                areas << static_cast<QPaintEvent*>(event)->rect();
            }
            return false;
        }
    } painted;
    // Installed only after the fade, whose whole-face paints would otherwise be recorded and fail
    // the containment check below.
    button->installEventFilter(&painted);
    const QRect spinner = button->spinnerArea();
    QVERIFY(spinner.width() < 40 && spinner.height() < 40);
    QVERIFY(spinner.center().x() < button->width() / 2); // before the caption, in a row centred on the face
    // Runs the event loop until the spinner has caused three paints. It also keeps the loop below
    // from passing on an empty list.
    QTRY_VERIFY(painted.areas.size() >= 3);
    // Each recorded rectangle must lie wholly inside the spinner's area; a single paint reaching
    // the caption or the edge of the face fails.
    for (const QRect& area : std::as_const(painted.areas)) {
        QVERIFY2(spinner.contains(area), qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                                                        .arg(area.x())
                                                        .arg(area.y())
                                                        .arg(area.width())
                                                        .arg(area.height())));
    }
    button->removeEventFilter(&painted);

    // The kit's spinner turns there, and only while loading; it stays before the caption when the button narrows.
    QVERIFY(button->spinner()->isVisible());
    QCOMPARE(button->spinner()->geometry(), spinner);
    // 160 pixels narrower, so the centred row shifts. The spinner widget must already be at the
    // new place when setGeometry returns, and the inequality below proves that the area really
    // moved, so the comparison is not between two stale values.
    button->setGeometry(20, 30, 300, 52);
    QCOMPARE(button->spinner()->geometry(), button->spinnerArea());
    QVERIFY(button->spinnerArea() != spinner);
    button->setLoading(false);
    QVERIFY(!button->spinner()->isVisible());
}

// Goes from hidden to shown and back with a real click on the reveal button, checking at each
// stage that only the display changes: text() gives the typed password throughout.
void TestSharedControls::secretFieldRevealToggles()
{
    AppTextField field(QStringLiteral("Password"));
    field.setObscure(true);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QTest::keyClicks(field.lineEdit(), QStringLiteral("hunter22"));
    QCOMPARE(field.text(), QStringLiteral("hunter22"));

    // The hints are compared after masking with this set, so the field may carry further hints,
    // but none of these three may be missing.
    const Qt::InputMethodHints secret = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    QAbstractButton* reveal = field.revealButton();
    QVERIFY(reveal && reveal->isVisible());
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
    // In Password mode displayText() gives the mask characters, while text() still holds what was
    // typed.
    QCOMPARE(field.lineEdit()->displayText().contains(QStringLiteral("hunter")), false);

    QTest::mouseClick(reveal, Qt::LeftButton);
    QVERIFY(!field.isObscured());
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Normal);
    QCOMPARE(field.lineEdit()->displayText(), QStringLiteral("hunter22"));
    // Shown or hidden, input methods are told the text is a secret.
    QCOMPARE(field.lineEdit()->inputMethodHints() & secret, secret);

    QTest::mouseClick(reveal, Qt::LeftButton);
    QVERIFY(field.isObscured());
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(field.lineEdit()->inputMethodHints() & secret, secret);
    QCOMPARE(field.text(), QStringLiteral("hunter22"));
}

void TestSharedControls::plainFieldHasNoRevealButton()
{
    AppTextField field(QStringLiteral("Label"));
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QVERIFY(field.revealButton() == nullptr);
    const auto buttons = field.findChildren<QAbstractButton*>();
    // Button children are allowed to exist as long as none is visible; only revealButton() must be
    // null.
    for (QAbstractButton* b : buttons) {
        QVERIFY(!b->isVisible());
    }
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Normal);
    // An ordinary field must not be marked as sensitive, so the hint is shown to come from the
    // obscured state and not to be set on every field.
    QCOMPARE(field.lineEdit()->inputMethodHints() & Qt::ImhSensitiveData, Qt::ImhNone);
}

void TestSharedControls::validatorShowsAndClearsErrorText()
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* password = new AppTextField(QStringLiteral("Password"));
    password->setObscure(true);
    // A returned text is the error to show; nullopt means the input is accepted.
    password->setValidator([](const QString& text) -> std::optional<QString> {
        if (text.size() < 8) {
            return QStringLiteral("At least 8 characters");
        }
        return std::nullopt;
    });
    auto* label = new AppTextField(QStringLiteral("Label"));
    QStringList changes;
    label->setOnChanged([&changes](const QString& text) { changes << text; });
    layout->addWidget(password);
    layout->addWidget(label);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::keyClicks(password->lineEdit(), QStringLiteral("short"));
    // Takes the form, not a field: "short" has 5 characters, under the 8 required, so the whole
    // form fails. The label field has no validator and must not hold the form back in the later
    // call.
    QVERIFY(!AppTextField::validateAll(&form));
    // Found by object name, so renaming the label inside the field breaks this lookup.
    auto* errorLabel = password->findChild<QLabel*>(QStringLiteral("errorText"));
    QVERIFY(errorLabel);
    QVERIFY(errorLabel->isVisible());
    QCOMPARE(errorLabel->text(), QStringLiteral("At least 8 characters"));

    // Typed after what is already there: "short" and "enough" make 11 characters, which passes.
    // The label found earlier is used again below, so it has to be hidden on success, not deleted.
    QTest::keyClicks(password->lineEdit(), QStringLiteral("enough"));
    QVERIFY(AppTextField::validateAll(&form));
    QVERIFY(!errorLabel->isVisible());
    QVERIFY(password->errorText().isEmpty());

    // The callback gets the whole text after every keystroke, so two keys give "a" and then "ab",
    // not "b".
    QTest::keyClicks(label->lineEdit(), QStringLiteral("ab"));
    QCOMPARE(changes, QStringList({QStringLiteral("a"), QStringLiteral("ab")}));
}

void TestSharedControls::strengthBarLevels_data()
{
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRgb>("colour");
    // Nothing is filled at 0, so this row's colour is never compared; only the empty track is
    // probed.
    QTest::newRow("0") << 0 << QString() << QRgb(0);
    QTest::newRow("1") << 1 << QStringLiteral("Very weak") << QRgb(0xFFFF5555);
    QTest::newRow("2") << 2 << QStringLiteral("Weak") << QRgb(0xFFFF7700);
    QTest::newRow("3") << 3 << QStringLiteral("Medium") << QRgb(0xFFFFCC00);
    QTest::newRow("4") << 4 << QStringLiteral("Strong") << QRgb(0xFF2ED67B);
    // 9 must be clamped to 4, both in score() and in what is drawn.
    QTest::newRow("above 4 is full") << 9 << QStringLiteral("Strong") << QRgb(0xFF2ED67B);
}

void TestSharedControls::strengthBarLevels()
{
    QFETCH(int, score);
    QFETCH(QString, name);
    QFETCH(QRgb, colour);

    PasswordStrengthBar bar(score);
    bar.resize(400, bar.sizeHint().height());
    const QImage image = bar.grab().toImage();
    const int y = image.height() / 2;
    const int effective = qBound(0, score, 4);
    QCOMPARE(bar.score(), effective);
    QCOMPARE(PasswordStrengthBar::levelName(effective), name);

    // What a user sees: the filled part of the bar in the level's colour, the rest the empty track.
    const int nameWidth = qCeil(QFontMetricsF(PaintHelpers::uiFont(11, QFont::Medium)).horizontalAdvance(name));
    // The bar gets what is left of the 400 pixels after the level name and a gap of 10. The name
    // is measured here with the same font size and weight the bar has to use, or the probes land
    // in the wrong place.
    const int barWidth = 400 - 10 - nameWidth;
    const QColor track = AppTheme::border();
    const auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) < 8 && qAbs(a.green() - b.green()) < 8 && qAbs(a.blue() - b.blue()) < 8;
    };
    // The middle of the filled part. With a name 30 wide the bar is 360; at level 2 half of it,
    // 180, is filled, and the probe falls at 90.
    const int probeFilled = barWidth * effective / 4 / 2;
    if (effective > 0) {
        QVERIFY2(near(image.pixelColor(probeFilled, y), QColor::fromRgba(colour)),
                 qPrintable(image.pixelColor(probeFilled, y).name()));
    }
    if (effective < 4) {
        // Six pixels short of the bar's end, which lies in the empty part at every level below 4.
        const int probeEmpty = barWidth - 6;
        QVERIFY2(near(image.pixelColor(probeEmpty, y), track), qPrintable(image.pixelColor(probeEmpty, y).name()));
    }
}

// Each new level is read out as the password is typed; an empty password says nothing.
void TestSharedControls::strengthIsAnnounced()
{
    PasswordStrengthBar bar(0);
    bar.show();
    AccessibilityNotices notices;
    // Going 0, 2, 2, 4, 0 must give just two notices: the repeated 2 is no new level, and the
    // return to 0 is silent.
    bar.setScore(2);
    bar.setScore(2);
    bar.setScore(4);
    bar.setScore(0);
    QCOMPARE(notices.alerts(&bar), (QStringList{QStringLiteral("Weak"), QStringLiteral("Strong")}));
    QCOMPARE(QAccessible::queryAccessibleInterface(&bar)->role(), QAccessible::AlertMessage);
}

void TestSharedControls::deleteCheckBoxIsPlainlyVisible_data()
{
    // Pro is tried with the dark flag off here, while the screenshots use it with the flag on.
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("pro");
    QTest::newRow("dark") << true << false;
    QTest::newRow("light") << false << false;
    QTest::newRow("pro") << false << true;
}

// The delete question's "I understand" box can be seen, ticked and unticked, in every theme: its outline stands out
// from the dialog's surface, and the ticked box is filled with a white tick. Space ticks it and enables Delete, and
// its "Toggle" action does the same.
void TestSharedControls::deleteCheckBoxIsPlainlyVisible()
{
    QFETCH(bool, dark);
    QFETCH(bool, pro);
    // Set before the dialog is built, so that it is created and painted under the row's theme.
    ThemeFlags::setDarkMode(dark);
    ThemeFlags::setProTheme(pro);
    ConfirmDialog dialog({Icons::Icon::Delete, [] { return AppTheme::error(); }, [] { return AppTheme::errorSoft(); },
                          QStringLiteral("Delete?"), QStringLiteral("This cannot be undone."),
                          QStringLiteral("I understand"), QStringLiteral("Cancel"), QStringLiteral("Delete")},
                         nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    KitCheckBox* check = dialog.checkBox();
    QVERIFY(check != nullptr);
    // Sum of the three channel differences, from 0 for equal colours to 765 for black against
    // white.
    const auto distance = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
    };
    const QColor surface = AppTheme::surface();
    // In the box: the strongest contrast of its outline against the surface, and the share of its inside that is the
    // surface, the fill colour, or the white of the tick.
    struct Look
    {
        int edge = 0;
        qreal surface = 0;
        qreal fill = 0;
        qreal white = 0;
    };
    // Grabs the check box afresh on each call, so the same measurement serves before and after
    // ticking.
    const auto look = [&] {
        const QImage image = check->grab().toImage();
        const int top = (image.height() - KitCheckBox::kBox) / 2;
        Look seen;
        // Walks along the middle row from one pixel before the box, whose left edge is taken to be
        // at x = 4, to about its centre, and keeps the strongest difference met.
        for (int x = 3; x < 4 + KitCheckBox::kBox / 2; ++x) {
            seen.edge = qMax(seen.edge, distance(image.pixelColor(x, image.height() / 2), surface));
        }
        int inside = 0;
        // Stays 4 pixels inside the box on each side, so the outline does not count. A box of 20,
        // for instance, would give 12 by 12, or 144 pixels.
        for (int y = top + 4; y < top + KitCheckBox::kBox - 4; ++y) {
            for (int x = 8; x < 4 + KitCheckBox::kBox - 4; ++x) {
                const QColor c = image.pixelColor(x, y);
                ++inside;
                seen.surface += distance(c, surface) < 30 ? 1 : 0;
                seen.fill += distance(c, AppTheme::error()) < 60 ? 1 : 0;
                seen.white += distance(c, Qt::white) < 60 ? 1 : 0;
            }
        }
        seen.surface /= inside;
        seen.fill /= inside;
        seen.white /= inside;
        return seen;
    };
    const Look unticked = look();
    // Both halves matter: a clear outline, and an inside that is more than nine tenths bare
    // surface, so an unticked box cannot be taken for a ticked one.
    QVERIFY2(unticked.edge > 150, qPrintable(QString::number(unticked.edge)));
    QVERIFY(unticked.surface > 0.9);
    QVERIFY(!dialog.confirmButton()->isEnabled());

    check->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check, Qt::Key_Space);
    QVERIFY(check->isChecked());
    QVERIFY(dialog.confirmButton()->isEnabled());
    const Look ticked = look();
    QVERIFY(ticked.edge > 150);
    QVERIFY2(ticked.fill > 0.3, qPrintable(QString::number(ticked.fill)));
    // The tick is thin, so a small share is enough: of 144 pixels, 0.04 means at least 6.
    QVERIFY2(ticked.white > 0.04, qPrintable(QString::number(ticked.white)));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(check);
    QCOMPARE(iface->role(), QAccessible::CheckBox);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("I understand"));
    QVERIFY(iface->state().checked);
    // The box is ticked at this point, so toggling through the accessibility interface must untick
    // it and disable Delete again, just as a key press would.
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!check->isChecked());
    QVERIFY(!dialog.confirmButton()->isEnabled());
}

// levelName() is static and looks the word up when called, so the same score of 4 gives a new word
// after each change of language, with no new bar needed.
void TestSharedControls::strengthBarFollowsLanguage()
{
    PasswordStrengthBar bar(4);
    AppStrings::setLocale(QStringLiteral("fr"));
    QCOMPARE(PasswordStrengthBar::levelName(bar.score()), QStringLiteral("Fort"));
    AppStrings::setLocale(QStringLiteral("es"));
    QCOMPARE(PasswordStrengthBar::levelName(bar.score()), QStringLiteral("Fuerte"));
}

// Renders the controls under each theme as PNGs in /tmp when QUARVEL_SHOTS=1, for a look by eye.
void TestSharedControls::dividerIsHeardAsASeparator()
{
    QWidget page;
    auto* divider = new KitDivider(&page);
    // Asks for the interface as a screen reader would; the divider needs neither showing nor any
    // text to have its role.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(divider);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->role(), QAccessible::Separator);
}

void TestSharedControls::screenshots()
{
    // Only the exact value 1 turns this on; otherwise the test is reported as skipped, not passed.
    if (qgetenv("QUARVEL_SHOTS") != "1") {
        QSKIP("set QUARVEL_SHOTS=1 to render the controls");
    }
    const QList<std::pair<QString, std::pair<bool, bool>>> themes = {{QStringLiteral("dark"), {true, false}},
                                                                     {QStringLiteral("light"), {false, false}},
                                                                     {QStringLiteral("pro"), {true, true}}};
    // The flags are set before any control of that round is made, and each round builds a fresh
    // page.
    for (const auto& [name, flags] : themes) {
        ThemeFlags::setDarkMode(flags.first);
        ThemeFlags::setProTheme(flags.second);
        GradientBackground page(nullptr, true, 1.0);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(40, 40, 40, 40);
        layout->setSpacing(16);
        auto* title =
            new GradientText(QStringLiteral("Quarvel"), PaintHelpers::uiFont(40, QFont::Bold), Qt::AlignHCenter);
        layout->addWidget(title);
        layout->addWidget(new AlgoBadge, 0, Qt::AlignHCenter);
        auto* field = new AppTextField(QStringLiteral("PASSWORD"));
        field->setObscure(true);
        field->setHint(QStringLiteral("Your password"));
        field->setText(QStringLiteral("secret"));
        // Rejects any text, so the validate() call below puts the error look into the picture.
        field->setValidator([](const QString&) { return std::optional<QString>(QStringLiteral("Too short")); });
        field->validate();
        layout->addWidget(field);
        auto* plain = new AppTextField(QStringLiteral("LABEL"));
        plain->setHint(QStringLiteral("My wallet"));
        layout->addWidget(plain);
        // One bar for each level, from empty to full.
        for (int s = 0; s <= 4; ++s) {
            layout->addWidget(new PasswordStrengthBar(s));
        }
        auto* filled = new AppButton(QStringLiteral("Encrypt"), [] {});
        filled->setLeadingIcon(Icons::Icon::Lock);
        filled->setExpanding(true);
        layout->addWidget(filled);
        auto* busy = new AppButton(QStringLiteral("Encrypting"), [] {});
        busy->setLoading(true);
        busy->setExpanding(true);
        layout->addWidget(busy);
        auto* outlined = new AppButton(QStringLiteral("Cancel"), [] {});
        outlined->setOutlined(true);
        layout->addWidget(outlined, 0, Qt::AlignLeft);
        auto* disabled = new AppButton(QStringLiteral("Disabled"));
        layout->addWidget(disabled, 0, Qt::AlignLeft);
        auto* card = new GlassCard(new QLabel(QStringLiteral("Card")), true);
        layout->addWidget(card);
        layout->addStretch();
        page.setChild(column);
        page.resize(700, 860);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Longer than the 200 ms fade to the disabled look, so the picture does not catch a button
        // halfway.
        QTest::qWait(300);
        // save() returns false when the file cannot be written, which fails the test. The theme's
        // name is part of the file name, so the three pictures do not overwrite one another, but a
        // later run replaces them.
        QVERIFY(page.grab().save(QStringLiteral("/tmp/quarvel_controls_%1.png").arg(name)));
    }
}

// The class uses Q_OBJECT inside a .cpp file, so moc's output has to be included below, after the
// full class definition.
QUARVEL_TEST_MAIN(TestSharedControls)
#include "tst_shared_controls.moc"
