#pragma once

#include <QPointer>
#include <QWidget>

class LockScreen;

// Shows the application (its content) and, while isLockedNotifier() is true, the lock screen on top of it: a blurred,
// veiled picture of the content with the PIN keypad. The lock screen is made afresh at each lock and removed at
// unlock; the content underneath keeps its state.
//
// While any lock screen is up, nothing else of the application can be used or read (see LockInputGuard): the
// keyboard focus moves to the lock screen, and at unlock it goes back to where it was.
class LockOverlay : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of content and lays it out at full size.
    explicit LockOverlay(QWidget* content, QWidget* parent = nullptr);
    ~LockOverlay() override;

    QWidget* content() const { return m_content; }
    // The lock screen while one is up (named "lockScreen"), else null.
    QWidget* lockScreen() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncLocked();
    void showLock();
    void removeLock();

    QWidget* m_content = nullptr;
    QPointer<LockScreen> m_lockScreen;
    QPointer<QWidget> m_focusBeforeLock;
};
