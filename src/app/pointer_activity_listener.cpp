/*
 * Filters events at the application object, ahead of their receivers, and calls the stored
 * callback for those isActivity accepts, letting each one travel on.
 */
#include "app/pointer_activity_listener.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTabletEvent>

PointerActivityListener::PointerActivityListener(std::function<void()> onActivity, QObject* parent)
    : QObject(parent), m_onActivity(std::move(onActivity))
{
    QCoreApplication::instance()->installEventFilter(this);
}

PointerActivityListener::~PointerActivityListener()
{
    // The application object may already be gone when the listener is destroyed.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool PointerActivityListener::isActivity(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
        return true;
    case QEvent::MouseMove:
        // buttons() is the set held during the move; button() is NoButton for every mouse move and
        // could not tell a drag from a hover.
        return static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
    case QEvent::TabletMove:
        return static_cast<const QTabletEvent&>(event).buttons() != Qt::NoButton;
    default:
        return false;
    }
}

bool PointerActivityListener::eventFilter(QObject* watched, QEvent* event)
{
    // Widgets only: the same press also passes through its native window first, and counting it once is enough.
    if (watched->isWidgetType() && isActivity(*event) && m_onActivity) {
        m_onActivity();
    }
    // Returning true would swallow the event, and the widget would never get its click.
    return false;
}
