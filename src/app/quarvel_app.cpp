#include "app/quarvel_app.h"

#include "app/entry_point.h"
#include "app/pointer_activity_listener.h"
#include "app_theme.h"
#include "services/auto_lock_service.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Covers content with the lock screen while the application is locked.
QWidget* makeLockOverlay(QWidget* content, QWidget* parent)
{
    // Lock overlay pending: the content alone.
    auto* frame = new QWidget(parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return frame;
}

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
    m_lockOverlay = makeLockOverlay(m_navigator, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lockOverlay);
    m_activity = new PointerActivityListener([] { AutoLockService::recordActivity(); }, this);
}

void QuarvelApp::prepareWindow()
{
    setWindowTitle(QStringLiteral("Quarvel"));
    setWindowFlags(Qt::Window);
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
}
