#include "widgets/lock_overlay.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/clock.h"
#include "services/auto_lock_service.h"
#include "services/pin_service.h"
#include "widgets/appearance.h"
#include "widgets/paint_helpers.h"
#include "widgets/pin_pad.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using PaintHelpers::setLabelStyle;
using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

constexpr int kCompactHeight = 500;
constexpr qreal kBlurSigma = 24.0;
constexpr int kBlurDownscale = 8;

// ---------------------------------------------------------------------------------------------------------------
// The blurred picture of the covered content.

// One horizontal and one vertical box blur of the given radius on a premultiplied ARGB image.
void boxBlur(QImage& image, int radius)
{
    if (radius < 1) {
        return;
    }
    const int w = image.width();
    const int h = image.height();
    QList<QRgb> line;
    const auto blurLine = [radius](QList<QRgb>& px) {
        const int n = static_cast<int>(px.size());
        const QList<QRgb> src = px;
        const int window = 2 * radius + 1;
        int sums[4] = {0, 0, 0, 0};
        const auto add = [&sums](QRgb c, int sign) {
            sums[0] += sign * qAlpha(c);
            sums[1] += sign * qRed(c);
            sums[2] += sign * qGreen(c);
            sums[3] += sign * qBlue(c);
        };
        for (int i = -radius; i <= radius; ++i) {
            add(src[qBound(0, i, n - 1)], 1);
        }
        for (int i = 0; i < n; ++i) {
            px[i] = qRgba(sums[1] / window, sums[2] / window, sums[3] / window, sums[0] / window);
            add(src[qBound(0, i - radius, n - 1)], -1);
            add(src[qBound(0, i + radius + 1, n - 1)], 1);
        }
    };
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        line = QList<QRgb>(row, row + w);
        blurLine(line);
        std::copy(line.cbegin(), line.cend(), row);
    }
    line.resize(h);
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            line[y] = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
        }
        blurLine(line);
        for (int y = 0; y < h; ++y) {
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = line[y];
        }
    }
}

// The content as a small, strongly blurred image (a Gaussian of sigma 24 approximated by shrinking and three box
// blurs). Only this image is kept: the sharp grab is dropped at once.
QImage blurredSnapshot(QWidget* content)
{
    if (!content || content->width() < 2 || content->height() < 2) {
        return QImage();
    }
    QImage small;
    {
        const QImage sharp = content->grab().toImage();
        small = sharp.scaled(qMax(1, content->width() / kBlurDownscale), qMax(1, content->height() / kBlurDownscale),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Three passes of box width w approximate a Gaussian of sigma when w^2 = 12 sigma^2 / 3 + 1.
    const qreal sigma = kBlurSigma / kBlurDownscale;
    const int radius = qMax(1, qRound((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(small, radius);
    }
    return small;
}

// ---------------------------------------------------------------------------------------------------------------
// While a lock screen is up: keys and pointer events outside the lock screens are dropped, other windows hidden.

class LockGuard : public QObject {
public:
    static LockGuard& instance()
    {
        static auto* guard = new LockGuard(qApp);
        return *guard;
    }

    void add(QWidget* lockScreen)
    {
        m_screens.append(lockScreen);
        if (m_screens.size() == 1) {
            qApp->installEventFilter(this);
        }
        concealForeignWindows();
    }

    void remove(QWidget* lockScreen)
    {
        m_screens.removeAll(lockScreen);
        m_screens.removeAll(nullptr);
        if (!m_screens.isEmpty()) {
            return;
        }
        qApp->removeEventFilter(this);
        restoreWindows();
    }

    bool isInsideLock(const QObject* object) const
    {
        for (const QObject* o = object; o; o = o->parent()) {
            for (const QPointer<QWidget>& screen : m_screens) {
                if (screen == o) {
                    return true;
                }
            }
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Accepting the override tells the shortcut map that the focus widget takes the key itself, so no
            // shortcut or action of the covered application fires, whatever window has the focus.
            event->accept();
            return true;
        case QEvent::Shortcut:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            // Window-level objects pass: they hand the event on to their widgets, which are checked here.
            if (watched->isWindowType()) {
                return false;
            }
            if (event->type() != QEvent::Shortcut && !watched->isWidgetType()) {
                return false;
            }
            if (isInsideLock(watched)) {
                return false;
            }
            event->accept();
            return true;
        case QEvent::Show:
            if (watched->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(watched);
                if (widget->isWindow() && !hostsLock(widget)) {
                    // A window that opens while locked is hidden as soon as its show has completed.
                    QTimer::singleShot(0, this, [this, w = QPointer<QWidget>(widget)] {
                        if (w && !m_screens.isEmpty()) {
                            conceal(w);
                        }
                    });
                }
            }
            return false;
        case QEvent::Close:
            // A concealed window that is closed while locked stays closed.
            forget(watched);
            return false;
        default:
            return false;
        }
    }

private:
    explicit LockGuard(QObject* parent) : QObject(parent) {}

    struct Concealed {
        QPointer<QWidget> widget;
        bool restore = true;
        QMetaObject::Connection finished;
    };

    bool hostsLock(const QWidget* window) const
    {
        for (const QPointer<QWidget>& screen : m_screens) {
            if (screen && screen->window() == window) {
                return true;
            }
        }
        return false;
    }

    void concealForeignWindows()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (w->isVisible() && !hostsLock(w) && w->windowType() != Qt::Desktop) {
                conceal(w);
            }
        }
    }

    void conceal(QWidget* w)
    {
        if (!w->isVisible() || hostsLock(w)) {
            return;
        }
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip) {
            // Menus, completers and tool tips are passing things: closed, not brought back.
            w->close();
            return;
        }
        for (const Concealed& c : std::as_const(m_concealed)) {
            if (c.widget == w) {
                return;
            }
        }
        // QWidget's own setVisible hides the window without the dialog's hide steps, so a dialog's exec() keeps
        // running and its result stays unset: the dialog is still open, only out of sight and not blocking.
        w->QWidget::setVisible(false);
        Concealed entry{w, true, {}};
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            entry.finished =
                connect(dialog, &QDialog::finished, this, [this, dialog] { finishConcealedDialog(dialog); });
        }
        m_concealed.append(entry);
    }

    // The program closed a concealed dialog (accept, reject, done): its hide found the dialog already hidden and
    // skipped ending exec(). Show it off-screen and hide it the dialog's way, so exec() returns.
    void finishConcealedDialog(QDialog* dialog)
    {
        forget(dialog);
        QTimer::singleShot(0, dialog, [dialog] {
            if (dialog->isVisible()) {
                return;
            }
            const bool offscreen = dialog->testAttribute(Qt::WA_DontShowOnScreen);
            dialog->setAttribute(Qt::WA_DontShowOnScreen, true);
            dialog->QWidget::setVisible(true);
            dialog->hide();
            dialog->setAttribute(Qt::WA_DontShowOnScreen, offscreen);
        });
    }

    void forget(const QObject* object)
    {
        for (Concealed& c : m_concealed) {
            if (c.widget == object) {
                c.restore = false;
            }
        }
    }

    void restoreWindows()
    {
        const QList<Concealed> concealed = std::exchange(m_concealed, {});
        for (const Concealed& c : concealed) {
            disconnect(c.finished);
        }
        for (const Concealed& c : concealed) {
            if (c.widget && c.restore && !c.widget->isVisible()) {
                c.widget->show();
            }
        }
        for (auto it = concealed.crbegin(); it != concealed.crend(); ++it) {
            if (it->widget && it->restore && it->widget->isVisible()) {
                it->widget->raise();
                it->widget->activateWindow();
                break;
            }
        }
    }

    QList<QPointer<QWidget>> m_screens;
    QList<Concealed> m_concealed;
};

// ---------------------------------------------------------------------------------------------------------------
// The lock screen.

class LockScreen : public QWidget {
public:
    explicit LockScreen(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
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
        LockGuard::instance().add(this);
    }

    ~LockScreen() override
    {
        release();
        PinPad::wipe(m_entered);
        PinPad::wipe(m_checking);
    }

    // The lock is over: the rest of the application takes input again and its hidden windows come back.
    void release()
    {
        m_countdown->stop();
        LockGuard::instance().remove(this);
    }

    void takeSnapshot()
    {
        m_backdrop = blurredSnapshot(m_content);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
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

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        applyCompact(height() < kCompactHeight);
        m_snapshotTimer->start();
    }

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (m_backdrop.isNull()) {
            takeSnapshot();
        }
    }

    // No physical-keyboard entry: every key is taken here and dropped, so none reaches the covered window.
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
    bool focusNextPrevChild(bool) override { return true; }

private:
    void build()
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

    void applyCompact(bool compact)
    {
        if (!m_column->setCompact(compact)) {
            return;
        }
        m_title->setVisible(!compact);
        m_badge->setFontSize(compact ? 11 : 12);
        refresh();
    }

    // Reads the stored lockout and attempts, so a lock screen made during a lockout opens in the countdown.
    void checkLockout()
    {
        try {
            m_lockout = PinService::lockoutRemaining();
            m_remaining = PinService::remainingAttempts();
        } catch (...) {
            m_lockout = 0;
            m_remaining = PinService::kMaxAttempts;
            m_storeFailed = true;
        }
        if (m_lockout > 0) {
            startCountdown();
        }
    }

    void onDigit(const QString& digit)
    {
        if (m_entered.size() >= 4 || m_verifying || m_lockout > 0) {
            return;
        }
        m_entered += digit;
        m_error = false;
        m_storeFailed = false;
        refresh();
        if (m_entered.size() == 4) {
            verifyPin();
        }
    }

    void onDelete()
    {
        if (m_entered.isEmpty() || m_verifying) {
            return;
        }
        m_entered.chop(1);
        refresh();
    }

    void verifyPin()
    {
        m_verifying = true;
        m_checking = m_entered; // the dots stay full while the check runs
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
            PinService::verifyPinWithGuardAsync(m_checking).then(this, [this](QFuture<PinVerifyResult> future) {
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

    void finishCheck()
    {
        m_verifying = false;
        PinPad::wipe(m_checking);
        PinPad::wipe(m_entered);
        refresh();
    }

    // The PIN store failed: say so and let the user try again.
    void storeFailed()
    {
        m_storeFailed = true;
        m_error = false;
        finishCheck();
        m_dots->shake();
    }

    void startCountdown()
    {
        m_countdown->stop();
        // Counted against the clock from the whole seconds the store reported, so it never ends early.
        m_lockoutEndMs = Clock::nowMs() + qint64(m_lockout) * 1000;
        m_countdown->start();
        refresh();
    }

    void tick()
    {
        const qint64 left = m_lockoutEndMs - Clock::nowMs();
        m_lockout = left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
        if (m_lockout <= 0) {
            m_lockout = 0;
            m_countdown->stop();
            m_remaining = PinService::kMaxAttempts;
        }
        refresh();
    }

    void refresh()
    {
        const bool compact = m_column->isCompact();
        m_column->refreshBrandName();
        setLabelStyle(m_title, uiFont(15), AppTheme::textSecondary());
        m_title->setText(AppStrings::t(QStringLiteral("lock_title")));

        m_dots->setCount(static_cast<int>(m_entered.size()));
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
            text = AppStrings::t(QStringLiteral("error"));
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

    QWidget* m_content = nullptr;
    QImage m_backdrop;
    QTimer* m_snapshotTimer = nullptr;

    // State of one lock: the digits typed, the last check's outcome, and the lockout being counted down.
    QString m_entered;
    QString m_checking;
    bool m_error = false;
    bool m_storeFailed = false;
    bool m_verifying = false;
    int m_remaining = PinService::kMaxAttempts;
    int m_lockout = 0;
    qint64 m_lockoutEndMs = 0;
    QTimer* m_countdown = nullptr;

    std::unique_ptr<PinPad::ScreenColumn> m_column;
    QLabel* m_title = nullptr;
    PinPad::PinDots* m_dots = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_statusText = nullptr;
    PinPad::StatusBadge* m_badge = nullptr;
    PinPad::Numpad* m_numpad = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------

LockOverlay::LockOverlay(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("lockOverlay"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_content) {
        layout->addWidget(m_content);
    }
    connect(&isLockedNotifier(), &NotifierBase::changed, this, [this] { syncLocked(); });
    syncLocked();
}

LockOverlay::~LockOverlay()
{
    delete m_lockScreen.data();
}

void LockOverlay::syncLocked()
{
    if (isLockedNotifier().value()) {
        showLock();
    } else {
        removeLock();
    }
}

void LockOverlay::showLock()
{
    if (m_lockScreen) {
        return;
    }
    QWidget* focus = window() ? window()->focusWidget() : nullptr;
    m_focusBeforeLock = (focus && isAncestorOf(focus)) ? focus : nullptr;

    auto* screen = new LockScreen(m_content, this);
    m_lockScreen = screen;
    screen->setGeometry(rect());
    if (isVisible() && width() > 1 && height() > 1) {
        screen->takeSnapshot();
    }
    screen->show();
    screen->layout()->activate();
    screen->raise();
    screen->setFocus(Qt::OtherFocusReason);
}

void LockOverlay::removeLock()
{
    if (!m_lockScreen) {
        return;
    }
    QWidget* screen = m_lockScreen;
    m_lockScreen = nullptr;
    static_cast<LockScreen*>(screen)->release();
    screen->hide();
    // Deleted later: the unlock may come from inside the lock screen's own continuation.
    screen->deleteLater();
    if (m_focusBeforeLock && m_focusBeforeLock->isVisible()) {
        m_focusBeforeLock->setFocus(Qt::OtherFocusReason);
    }
    m_focusBeforeLock = nullptr;
}

void LockOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_lockScreen) {
        m_lockScreen->setGeometry(rect());
    }
}
