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
//
// Nor can it be reached through accessibility, whose actions are no input events and so pass the input guard:
// while locked, the overlay's accessible children are the lock screen alone, and the content is disabled, so an
// interface a client obtained before the lock (a button's "Press", a switch's "Toggle") does nothing. At unlock the
// content is enabled again; Qt keeps what each of its widgets had on its own (a button disabled by its page stays
// disabled), so the pages come back exactly as they were.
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
    bool m_contentDisabledByLock = false;
};
