#include "widgets/lock_screen.h"

#include "app_theme.h"
#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "platform/clock.h"
#include "services/auto_lock_service.h"
#include "services/secure_store_messages.h"
#include "widgets/appearance.h"
#include "widgets/backdrop_blur.h"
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
    bindAppearance(this, [this] { refresh(); });
    LockInputGuard::add(this);
}

LockScreen::~LockScreen()
{
    release();
}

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
    m_snapshotTimer->start();
}

void LockScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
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
    if (!m_column->setCompact(compact)) {
        return;
    }
    m_title->setVisible(!compact);
    m_badge->setFontSize(compact ? 11 : 12);
    refresh();
}

namespace {

// What the person reads when the PIN store failed: the secure store's own words, never a bare "Error".
QString problemText(std::exception_ptr error)
{
    const QString why = SecureStoreMessages::describe(error);
    return why.isEmpty() ? AppStrings::t(QStringLiteral("store_err_other"),
                                         {{QStringLiteral("error"), FutureErrors::messageOf(error)}})
                         : why;
}

} // namespace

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
            m_storeProblem = problemText(std::current_exception());
        }
        if (m_lockout > 0) {
            startCountdown();
        }
        refresh();
    });
}

void LockScreen::onDigit(const QString& digit)
{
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
    if (m_entry.removeDigit() != PinEntryModel::Outcome::Ignored) {
        refresh();
    }
}

void LockScreen::verifyPin()
{
    // The complete entry holds the keypad and keeps the dots full while the check runs.
    m_verifying = true;
    refresh();
    PinService::hasPinAsync().then(this, [this](QFuture<bool> hasPin) {
        try {
            if (!hasPin.result()) {
                // A lock without a PIN behind it opens with any four digits.
                finishCheck();
                AutoLockService::unlock();
                return;
            }
        } catch (...) {
            storeFailed();
            return;
        }
        PinService::verifyPinWithGuardAsync(m_entry.pin()).then(this, [this](QFuture<PinVerifyResult> future) {
            PinVerifyResult result;
            try {
                result = future.result();
            } catch (...) {
                storeFailed();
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

// The PIN store failed: say why and let the user try again. Called while its exception is being handled.
void LockScreen::storeFailed()
{
    m_storeFailed = true;
    m_storeProblem = problemText(std::current_exception());
    m_error = false;
    finishCheck();
    m_dots->shake();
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
    m_lockout = left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
    if (m_lockout <= 0) {
        m_lockout = 0;
        m_entry.setHeld(false);
        m_countdown->stop();
        m_remaining = PinService::kMaxAttempts;
    }
    refresh();
}

void LockScreen::refresh()
{
    const bool compact = m_column->isCompact();
    m_column->refreshBrandName();
    setLabelStyle(m_title, uiFont(15), AppTheme::textSecondary());
    m_title->setText(AppStrings::t(QStringLiteral("lock_title")));

    m_dots->setCount(m_entry.isComplete() ? PinEntryModel::kPinLength : m_entry.count());
    m_dots->setError(m_error || m_storeFailed);
    m_numpad->setKeysEnabled(!m_verifying && m_lockout == 0);

    setLabelStyle(m_statusText, uiFont(compact ? 13 : 14, QFont::DemiBold), AppTheme::error());
    const int textHeight = m_statusText->fontMetrics().height();
    const int badgeHeight = m_badge->sizeHint().height();
    m_status->setFixedHeight(textHeight + 6 + badgeHeight);
    m_status->setMinimumWidth(qMin(420, qMax(240, width() - 32)));

    QString text;
    QString badge;
    QColor badgeColour;
    if (m_lockout >= 1) {
        badge = AppStrings::t(QStringLiteral("lock_pin_locked"), {{QStringLiteral("s"), QString::number(m_lockout)}});
        badgeColour = AppTheme::error();
    } else if (m_storeFailed) {
        text = m_storeProblem;
    } else if (m_error) {
        text = AppStrings::t(QStringLiteral("lock_pin_wrong"));
        if (m_remaining < PinService::kMaxAttempts) {
            badge = AppStrings::t(QStringLiteral("lock_pin_remaining"),
                                  {{QStringLiteral("n"), QString::number(m_remaining)}});
            badgeColour = m_remaining > 2 ? AppTheme::amber() : AppTheme::error();
        }
    }
    m_statusText->setText(text);
    m_statusText->setVisible(!text.isEmpty());
    m_badge->setContent(badge, badgeColour);
    m_badge->setVisible(!badge.isEmpty());
    update();
}
