#include "widgets/lock_overlay.h"

#include "services/auto_lock_service.h"
#include "widgets/lock_screen.h"

#include <QLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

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
    LockScreen* screen = m_lockScreen;
    m_lockScreen = nullptr;
    screen->release();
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

QWidget* LockOverlay::lockScreen() const
{
    return m_lockScreen;
}
