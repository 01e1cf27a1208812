#pragma once

#include "platform/session_events.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QWindow>

// Windows only: follows the session-lock notices (WTSRegisterSessionNotification) and the power notices of one
// top-level window, and reports them as session events. What each message means is decided by
// WindowsSessionMessages::toEvent, which is shared with (and tested on) the other systems.
class WindowsSessionHook : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // window: the native handle of the main window (QWidget::winId()).
    explicit WindowsSessionHook(WId window, QObject* parent = nullptr);
    ~WindowsSessionHook() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void event(SessionEvent event);

private:
    WId m_window = 0;
    bool m_registered = false;
};
