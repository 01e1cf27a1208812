/*
 * Lets the user type a PIN twice and then stores it. Key presses reach onDigit() and onDelete(),
 * which pass them to the PinEntryModel in m_entry; its outcome decides whether the screen redraws
 * and whether savePin() starts. refresh() turns the model, m_saving and m_saveFailed into what the
 * widgets show, so a handler changes the state first and calls it afterwards. Storing runs
 * asynchronously and ends either in onDone or in saveFailed(), which opens the keypad again.
 */
#include "screens/lock_setup_screen.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "l10n/store_messages.h"
#include "services/auto_lock_service.h"
#include "services/pin_service.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/paint_helpers.h"
#include "widgets/pin_pad.h"

#include <QFuture>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

using PaintHelpers::setLabelStyle;
using PaintHelpers::uiFont;

namespace {

constexpr int kCompactHeight = 520;
constexpr int kSubtitleWidth = 280;

} // namespace

LockSetupScreen::LockSetupScreen(std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("lockSetupScreen"));
    // build() goes first because refresh() uses the widget pointers it sets.
    build();
    bindAppearance(this, [this] { refresh(); });
}

void LockSetupScreen::build()
{
    m_column = std::make_unique<PinPad::ScreenColumn>(this, true);
    QWidget* page = m_column->page();

    m_subtitle = new QLabel(page);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFixedWidth(kSubtitleWidth);
    m_column->add(8, 4, m_subtitle);

    m_dots = new PinPad::PinDots(PinPad::PinDots::Metrics{}, page);
    m_column->add(32, 14, m_dots);

    m_message = new PinPad::FadeText(200, page);
    m_message->setObjectName(QStringLiteral("mismatchText"));
    m_message->setMinimumWidth(kSubtitleWidth);
    m_column->add(12, 6, m_message);

    m_numpad = m_column->finish(16, 8, 6);
    // The keyboard types the PIN here, unlike on the lock screen: the focus given to this screen goes to the keypad.
    m_numpad->setKeyboardEntry(true);
    Kit::forwardFocus(this, m_numpad);
    connect(m_numpad, &PinPad::Numpad::digitPressed, this, [this](const QString& d) { onDigit(d); });
    connect(m_numpad, &PinPad::Numpad::deletePressed, this, [this] { onDelete(); });
    // Last, since a change of density calls refresh(), which needs m_numpad as well as the labels.
    applyCompact(false);
}

void LockSetupScreen::applyCompact(bool compact)
{
    if (m_column->setCompact(compact)) {
        refresh();
    }
}

void LockSetupScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The test is strict: 519 pixels high is compact, 520 is not.
    applyCompact(height() < kCompactHeight);
}

void LockSetupScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::background());
}

QString LockSetupScreen::subtitle() const
{
    return AppStrings::t(m_entry.step() == PinEntryModel::Step::Enter ? QStringLiteral("lock_setup_choose_pin")
                                                                      : QStringLiteral("lock_setup_confirm_pin"));
}

void LockSetupScreen::onDigit(const QString& digit)
{
    const PinEntryModel::Outcome outcome = m_entry.addDigit(digit);
    if (outcome == PinEntryModel::Outcome::Ignored) {
        return;
    }
    // An accepted digit ends the report of a failed save; an ignored one or a deletion leaves it
    // up.
    m_saveFailed = false;
    refresh();
    if (outcome == PinEntryModel::Outcome::Complete) {
        savePin();
    }
}

void LockSetupScreen::onDelete()
{
    if (m_entry.removeDigit() != PinEntryModel::Outcome::Ignored) {
        refresh();
    }
}

// Both entries matched: the complete entry keeps the keypad out while the PIN is stored.
void LockSetupScreen::savePin()
{
    // Set before refresh(), which disables the keys from it. Only saveFailed() clears it, so the
    // keypad stays out after a success.
    m_saving = true;
    refresh();
    // The continuation takes the future, not a value, so it also runs when storing failed; the
    // context argument brings it to this object's thread.
    PinService::setPinAsync(m_entry.pin()).then(this, [this](QFuture<void> stored) {
        try {
            stored.waitForFinished(); // rethrows a failure of the store
            AutoLockService::setEnabled(true);
        } catch (...) {
            saveFailed(StoreMessages::describeIfStore(std::current_exception()));
            return;
        }
        // Members are used before done(), not after it, and the local copy keeps the callable
        // alive if the screen is destroyed during the call.
        m_entry.reset();
        const auto done = m_onDone; // the entry flow may replace this screen
        if (done) {
            done();
        }
    });
}

// Storing failed: say so and let the user confirm again (the first PIN is kept).
void LockSetupScreen::saveFailed(const QString& why)
{
    m_saveError = why;
    m_saving = false;
    m_saveFailed = true;
    m_entry.clearEntry();
    refresh();
}

void LockSetupScreen::refresh()
{
    const bool compact = m_column->isCompact();
    m_column->refreshBrandName();
    setLabelStyle(m_subtitle, uiFont(compact ? 13 : 15), AppTheme::textSecondary());
    const QString shownSubtitle = subtitle();
    // refresh() also runs for accepted digits and appearance changes; comparing first keeps those
    // from announcing the same subtitle again.
    if (shownSubtitle != m_subtitle->text()) {
        m_subtitle->setText(shownSubtitle);
        Kit::announce(m_subtitle); // the step has changed: "Confirm your PIN"
    }
    m_dots->setCount(m_entry.isComplete() ? PinEntryModel::kPinLength : m_entry.count());
    m_dots->setError(m_entry.mismatch() || m_saveFailed);
    m_numpad->setKeysEnabled(!m_saving);
    m_message->setTextFont(uiFont(compact ? 13 : 14, QFont::DemiBold));
    m_message->setColour(AppTheme::error());
    // A failed save outranks a mismatch. With neither, the old words stay in the widget and
    // setShown(false) hides them.
    if (m_saveFailed) {
        m_message->setText(m_saveError.isEmpty() ? AppStrings::t(QStringLiteral("pin_save_failed")) : m_saveError);
    } else if (m_entry.mismatch()) {
        m_message->setText(AppStrings::t(QStringLiteral("lock_setup_mismatch")));
    }
    m_message->setShown(m_entry.mismatch() || m_saveFailed);
    update();
}
