#pragma once

#include <QPointer>
#include <QWidget>

// Shows the application (its content) and, while isLockedNotifier() is true, the lock screen on top of it: a blurred,
// veiled picture of the content with the PIN keypad. The lock screen is made afresh at each lock and removed at
// unlock; the content underneath keeps its state.
//
// While any lock screen is up, nothing else of the application can be used or read: every key, shortcut, input
// method, pointer and drop event aimed at a widget outside the lock screens is swallowed, the keyboard focus moves to
// the lock screen, and other visible top-level windows (open dialogs included) are hidden without being closed.
// At unlock they are shown again, as they were, and the focus goes back to where it was.
class LockOverlay : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of content and lays it out at full size.
    explicit LockOverlay(QWidget* content, QWidget* parent = nullptr);
    ~LockOverlay() override;

    QWidget* content() const { return m_content; }
    // The lock screen while one is up (named "lockScreen"), else null.
    QWidget* lockScreen() const { return m_lockScreen; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncLocked();
    void showLock();
    void removeLock();

    QWidget* m_content = nullptr;
    QPointer<QWidget> m_lockScreen;
    QPointer<QWidget> m_focusBeforeLock;
};
