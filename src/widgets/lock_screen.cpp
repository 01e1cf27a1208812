#include "widgets/lock_screen.h"

#include "app_theme.h"
#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "l10n/store_messages.h"
#include "platform/clock.h"
#include "services/auto_lock_service.h"
#include "widgets/appearance.h"
#include "widgets/backdrop_blur.h"
#include "widgets/control_kit.h"
#include "widgets/lock_input_guard.h"
#include "widgets/paint_helpers.h"
#include "widgets/pin_pad.h"

#include <QFuture>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

using PaintHelpers::setLabelStyle;
using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

// Compared with "less than": a height of 499 is compact, 500 is not.
constexpr int kCompactHeight = 500;

} // namespace

LockScreen::LockScreen(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("lockScreen"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    build();

    m_countdown = new QTimer(this);
    m_countdown->setObjectName(QStringLiteral("lockoutCountdown"));
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, [this] { tick(); });

    m_snapshotTimer = new QTimer(this);
    m_snapshotTimer->setSingleShot(true);
    m_snapshotTimer->setInterval(120);
    connect(m_snapshotTimer, &QTimer::timeout, this, [this] { takeSnapshot(); });

    checkLockout();
    checkRecord();
    bindAppearance(this, [this] { refresh(); });
    LockInputGuard::add(this);
}

LockScreen::~LockScreen()
{
    release();
}

// The destructor calls this as well, so it can run twice for one screen and both steps have to
// bear repeating.
void LockScreen::release()
{
    m_countdown->stop();
    LockInputGuard::remove(this);
}

void LockScreen::takeSnapshot()
{
    m_backdrop = BackdropBlur::blurredSnapshot(m_content);
    update();
}

void LockScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::background());
    if (!m_backdrop.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Stretched to the current size, so an older picture still fills the window until the
        // delayed snapshot replaces it.
        p.drawImage(QRectF(rect()), m_backdrop);
    }
    // The veil: a vertical gradient of the theme's background colours at 97%.
    QLinearGradient veil(0, 0, 0, height());
    veil.setColorAt(0.0, withOpacity(AppTheme::background(), 0.97));
    veil.setColorAt(1.0, withOpacity(AppTheme::surfaceAlt(), 0.97));
    p.fillRect(rect(), veil);
}

void LockScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyCompact(height() < kCompactHeight);
    refresh(); // the status line wraps to the new width
    m_snapshotTimer->start();
}

void LockScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing needs this: it gives a picture at once instead of after the resize
    // delay.
    if (m_backdrop.isNull()) {
        takeSnapshot();
    }
}

// No physical-keyboard entry: every key is taken here and dropped, so none reaches the covered window.
void LockScreen::keyPressEvent(QKeyEvent* event)
{
    event->accept();
}

void LockScreen::keyReleaseEvent(QKeyEvent* event)
{
    event->accept();
}

bool LockScreen::focusNextPrevChild(bool)
{
    // QWidget offers Tab and Backtab here before keyPressEvent(). Returning true reports them as
    // handled, so the focus stays on this screen.
    return true;
}

void LockScreen::build()
{
    m_column = std::make_unique<PinPad::ScreenColumn>(this, false);
    QWidget* page = m_column->page();

    m_title = new QLabel(page);
    m_title->setObjectName(QStringLiteral("lockTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_column->add(6, 0, m_title);

    m_dots = new PinPad::PinDots(PinPad::PinDots::Metrics{}, page);
    m_column->add(32, 16, m_dots);

    m_status = new QWidget(page);
    m_status->setObjectName(QStringLiteral("lockStatus"));
    Kit::markStatus(m_status);
    auto* status = new QVBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    m_statusText = new QLabel(m_status);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setAlignment(Qt::AlignCenter);
    status->addWidget(m_statusText, 0, Qt::AlignHCenter);
    m_badge = new PinPad::StatusBadge(m_status);
    status->addWidget(m_badge, 0, Qt::AlignHCenter);
    status->addStretch(1);
    m_column->add(14, 8, m_status);

    m_numpad = m_column->finish(16, 6, 4);
    connect(m_numpad, &PinPad::Numpad::digitPressed, this, [this](const QString& d) { onDigit(d); });
    connect(m_numpad, &PinPad::Numpad::deletePressed, this, [this] { onDelete(); });
    applyCompact(false);
}

void LockScreen::applyCompact(bool compact)
{
    // False means the mode is unchanged, so resizing within one mode skips the restyling.
    if (!m_column->setCompact(compact)) {
        return;
    }
    m_title->setVisible(!compact);
    m_badge->setFontSize(compact ? 11 : 12);
    refresh();
}

// Reads the stored lockout and attempts, so a lock screen made during a lockout opens in the countdown. Off the
// interface thread: a desktop keyring left locked may first ask for its password (see KeyringWaitBanner), and the
// window keeps painting meanwhile.
void LockScreen::checkLockout()
{
    QtConcurrent::run([] {
        return std::pair(PinService::lockoutRemaining(), PinService::remainingAttempts());
    }).then(this, [this](QFuture<std::pair<int, int>> stored) {
        try {
            const auto [lockout, remaining] = FutureErrors::takeResult(stored);
            m_lockout = lockout;
            m_remaining = remaining;
        } catch (...) {
            m_lockout = 0;
            m_remaining = PinService::kMaxAttempts;
            m_storeFailed = true;
            m_storeProblem = StoreMessages::describe(std::current_exception());
        }
        if (m_lockout > 0) {
            startCountdown();
        }
        refresh();
    });
}

// Asked once the screen is up, so a missing record is said before any digit is typed.
void LockScreen::checkRecord()
{
    PinService::pinStateAsync().then(this, [this](QFuture<PinService::PinState> state) {
        try {
            if (state.result() == PinService::PinState::Missing) {
                startChoosing();
            }
        } catch (...) {
            // Said at the first check, which asks the store again.
        }
    });
}

void LockScreen::startChoosing()
{
    if (m_choosing) {
        return;
    }
    m_choosing = true;
    m_error = false;
    m_storeFailed = false;
    m_entry.clearEntry();
    m_newPin.reset();
    refresh();
}

void LockScreen::onDigit(const QString& digit)
{
    if (m_choosing) {
        if (m_verifying || m_lockout > 0) {
            return;
        }
        const PinEntryModel::Outcome chosen = m_newPin.addDigit(digit);
        if (chosen == PinEntryModel::Outcome::Ignored) {
            return;
        }
        m_storeFailed = false;
        refresh();
        if (chosen == PinEntryModel::Outcome::Mismatch) {
            m_dots->shake();
        } else if (chosen == PinEntryModel::Outcome::Complete) {
            saveNewPin();
        }
        return;
    }
    const PinEntryModel::Outcome outcome = m_entry.addDigit(digit);
    if (outcome == PinEntryModel::Outcome::Ignored) {
        return;
    }
    m_error = false;
    m_storeFailed = false;
    refresh();
    if (outcome == PinEntryModel::Outcome::Complete) {
        verifyPin();
    }
}

void LockScreen::onDelete()
{
    if (m_choosing) {
        if (!m_verifying && m_newPin.removeDigit() != PinEntryModel::Outcome::Ignored) {
            refresh();
        }
        return;
    }
    if (m_entry.removeDigit() != PinEntryModel::Outcome::Ignored) {
        refresh();
    }
}

void LockScreen::verifyPin()
{
    // The complete entry holds the keypad and keeps the dots full while the check runs.
    m_verifying = true;
    refresh();
    PinService::pinStateAsync().then(this, [this](QFuture<PinService::PinState> state) {
        try {
            switch (state.result()) {
            case PinService::PinState::Set:
                break;
            case PinService::PinState::None:
                // A lock that the person left without a PIN opens with any four digits.
                finishCheck();
                AutoLockService::unlock();
                return;
            case PinService::PinState::Missing:
                // The record behind the lock is gone: no four digits open it; a new PIN is chosen instead.
                finishCheck();
                startChoosing();
                return;
            }
        } catch (...) {
            storeFailed(std::current_exception());
            return;
        }
        PinService::verifyPinWithGuardAsync(m_entry.pin()).then(this, [this](QFuture<PinVerifyResult> future) {
            PinVerifyResult result;
            try {
                result = future.result();
            } catch (...) {
                storeFailed(std::current_exception());
                return;
            }
            finishCheck();
            if (result.success) {
                AutoLockService::unlock(); // the overlay removes this screen
                return;
            }
            m_error = true;
            m_remaining = result.remaining;
            m_lockout = result.lockoutSec;
            m_dots->shake();
            if (m_lockout > 0) {
                startCountdown();
            }
            refresh();
        });
    });
}

void LockScreen::finishCheck()
{
    m_verifying = false;
    m_entry.clearEntry();
    refresh();
}

// The PIN store failed: the PIN is refused, the screen says why and what to do, and the next four digits ask again.
void LockScreen::storeFailed(std::exception_ptr error)
{
    m_storeFailed = true;
    m_storeProblem = StoreMessages::describe(error);
    m_error = false;
    finishCheck();
    m_dots->shake();
}

// Both entries of the new PIN matched: it is stored, and it opens the lock.
void LockScreen::saveNewPin()
{
    m_verifying = true;
    refresh();
    PinService::setPinAsync(m_newPin.pin()).then(this, [this](QFuture<void> stored) {
        try {
            stored.waitForFinished(); // rethrows a failure of the store
        } catch (...) {
            m_newPin.clearEntry();
            storeFailed(std::current_exception());
            return;
        }
        m_verifying = false;
        m_newPin.reset();
        AutoLockService::unlock(); // the overlay removes this screen
    });
}

void LockScreen::startCountdown()
{
    m_countdown->stop();
    // Counted against the clock from the whole seconds the store reported, so it never ends early.
    m_lockoutEndMs = Clock::nowMs() + qint64(m_lockout) * 1000;
    m_entry.setHeld(true);
    m_countdown->start();
    refresh();
}

void LockScreen::tick()
{
    const qint64 left = m_lockoutEndMs - Clock::nowMs();
    // Rounds up: 29,000 and 28,995 ms both show 29, and 1 ms still shows 1, so zero appears only
    // once the end is reached. A late tick adds no error, since the rest is measured afresh each
    // time.
    m_lockout = left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
    if (m_lockout <= 0) {
        m_lockout = 0;
        m_entry.setHeld(false);
        m_countdown->stop();
        // A full count also keeps refresh() from showing an attempts badge after the lockout.
        m_remaining = PinService::kMaxAttempts;
    }
    refresh();
}

void LockScreen::refresh()
{
    const bool compact = m_column->isCompact();
    m_column->refreshBrandName();
    setLabelStyle(m_title, uiFont(15), AppTheme::textSecondary());
    m_title->setText(
        AppStrings::t(m_choosing ? QStringLiteral("lock_pin_missing_title") : QStringLiteral("lock_title")));

    const PinEntryModel& entry = m_choosing ? m_newPin : m_entry;
    m_dots->setCount(entry.isComplete() ? PinEntryModel::kPinLength : entry.count());
    m_dots->setError(m_error || m_storeFailed || (m_choosing && m_newPin.mismatch()));
    m_numpad->setKeysEnabled(!m_verifying && m_lockout == 0);

    QString text;
    QColor textColour = AppTheme::error();
    QString badge;
    QColor badgeColour;
    if (m_lockout >= 1) {
        badge = AppStrings::t(QStringLiteral("lock_pin_locked"), {{QStringLiteral("s"), QString::number(m_lockout)}});
        badgeColour = AppTheme::error();
    } else if (m_storeFailed) {
        text = m_storeProblem.isEmpty() ? StoreMessages::describe({}) : m_storeProblem;
    } else if (m_choosing) {
        text = StoreMessages::pinRecordMissing();
        textColour = AppTheme::amber();
        if (m_newPin.mismatch()) {
            badge = AppStrings::t(QStringLiteral("lock_setup_mismatch"));
            badgeColour = AppTheme::error();
        } else {
            badge =
                AppStrings::t(m_newPin.step() == PinEntryModel::Step::Enter ? QStringLiteral("lock_setup_choose_pin")
                                                                            : QStringLiteral("lock_setup_confirm_pin"));
            badgeColour = AppTheme::accent();
        }
    } else if (m_error) {
        text = AppStrings::t(QStringLiteral("lock_pin_wrong"));
        if (m_remaining < PinService::kMaxAttempts) {
            badge = AppStrings::t(QStringLiteral("lock_pin_remaining"),
                                  {{QStringLiteral("n"), QString::number(m_remaining)}});
            badgeColour = m_remaining > 2 ? AppTheme::amber() : AppTheme::error();
        }
    }

    // A long explanation (a missing record, an unreadable store) wraps within the column.
    const int statusWidth = qMin(420, qMax(240, width() - 32));
    setLabelStyle(m_statusText, uiFont(compact ? 13 : 14, QFont::DemiBold), textColour);
    m_statusText->setWordWrap(true);
    m_statusText->setFixedWidth(statusWidth);
    m_statusText->setText(text);
    m_statusText->setVisible(!text.isEmpty());
    const int lineHeight = m_statusText->fontMetrics().height();
    const int textHeight = text.isEmpty() ? lineHeight : qMax(lineHeight, m_statusText->heightForWidth(statusWidth));
    const int badgeHeight = m_badge->sizeHint().height();
    m_status->setFixedHeight(textHeight + 6 + badgeHeight);
    m_status->setMinimumWidth(statusWidth);

    m_badge->setContent(badge, badgeColour);
    m_badge->setVisible(!badge.isEmpty());
    // Screen readers hear the status when it changes: "Wrong PIN" with the attempts left, the lockout when it
    // starts (its seconds then change in the badge's name, without a new alert each second), the store's error.
    const QString spoken = QStringList{text, badge}.join(QLatin1Char(' ')).trimmed();
    const QString kind = m_lockout >= 1 ? QStringLiteral("lockout") : spoken;
    m_status->setAccessibleName(spoken);
    if (kind != m_spokenStatus) {
        m_spokenStatus = kind;
        if (!spoken.isEmpty()) {
            Kit::announce(m_status);
        }
    }
    update();
}
