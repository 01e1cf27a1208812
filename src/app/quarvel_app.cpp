#include "app/quarvel_app.h"

#include "app/entry_point.h"
#include "app/pointer_activity_listener.h"
#include "app_theme.h"
#include "services/auto_lock_service.h"
#include "services/theme_notifier.h"
#include "widgets/keyring_wait_banner.h"
#include "widgets/lock_overlay.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace {

constexpr int kThemeFadeMs = 200;

// The window as it looked before a theme change, fading out over the new look. It takes no input.
class ThemeFade : public QWidget
{
public:
    ThemeFade(QPixmap before, QWidget* parent) : QWidget(parent), m_before(std::move(before))
    {
        setObjectName(QStringLiteral("themeFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(parent->rect());
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(kThemeFadeMs);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_opacity = value.toReal();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        show();
        raise();
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(rect(), m_before);
    }

private:
    QPixmap m_before;
    qreal m_opacity = 1.0;
};

} // namespace

QuarvelApp::QuarvelApp(StartupFlags flags, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("quarvelApp"));
    setWindowTitle(QStringLiteral("Quarvel"));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        AppTheme::applyAndFollow(*app);
    }
    m_entryPoint = new EntryPoint(flags);
    m_navigator = new Navigator(m_entryPoint);
    m_lockOverlay = new LockOverlay(m_navigator, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lockOverlay);
    m_activity = new PointerActivityListener([] { AutoLockService::recordActivity(); }, this);
    // Above every page and the lock screen: a PIN check may be what waits on the keyring.
    new KeyringWaitBanner(this);
    connect(&themeNotifier(), &NotifierBase::changed, this, &QuarvelApp::fadeFromPreviousTheme);
    connect(&proThemeNotifier(), &NotifierBase::changed, this, &QuarvelApp::fadeFromPreviousTheme);
}

void QuarvelApp::fadeFromPreviousTheme()
{
    // The new palette is applied, but nothing has been repainted on screen yet: the window system still holds the
    // old picture. Where it can hand it back (not on every platform), it fades out over the new look.
    if (!isVisible() || windowHandle() == nullptr || screen() == nullptr) {
        return;
    }
    QPixmap before = screen()->grabWindow(winId());
    if (before.isNull() || before.width() < width() / 2) {
        return;
    }
    before.setDevicePixelRatio(qreal(before.width()) / width());
    new ThemeFade(std::move(before), this);
}

void QuarvelApp::prepareWindow()
{
    setWindowTitle(QStringLiteral("Quarvel"));
    setMinimumSize(kMinimumSize);
    resize(kWindowSize);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        // Centred; on a screen smaller than the window its title bar stays reachable.
        const QPoint topLeft = area.center() - QPoint(kWindowSize.width() / 2, kWindowSize.height() / 2);
        move(qMax(topLeft.x(), area.left()), qMax(topLeft.y(), area.top()));
    }
}

void QuarvelApp::showAndFocus()
{
    show();
    raise();
    activateWindow();
}

void QuarvelApp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kWindowBackground));
    if (!m_firstFrameSeen) {
        m_firstFrameSeen = true;
        // A zero timer fires once the frame being painted now has been shown.
        QTimer::singleShot(0, this, [this] { Q_EMIT firstFramePainted(); });
    }
}
