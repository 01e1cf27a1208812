#pragma once

#include "services/startup.h"

#include <QColor>
#include <QSize>
#include <QWidget>

class EntryPoint;
class Navigator;
class PointerActivityListener;

// The main window and the root of the interface: the page stack (the entry point at the bottom, pages pushed
// above it) inside the lock overlay, and the pointer-activity listener that feeds the auto-lock. It follows the
// language and the display choices by relabelling and repainting every widget in place, so what the user was
// doing (the first-run stage, the shell's tab, each page's state, pushed pages) survives a change.
class QuarvelApp : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kWindowSize{1300, 860};
    static constexpr QSize kMinimumSize{960, 680};
    static constexpr QRgb kWindowBackground = 0xFF0E0E12;

    explicit QuarvelApp(StartupFlags flags, QWidget* parent = nullptr);

    Navigator* navigator() const { return m_navigator; }
    EntryPoint* entryPoint() const { return m_entryPoint; }
    // The lock overlay around the page stack.
    QWidget* lockOverlay() const { return m_lockOverlay; }

    // Title "Quarvel", size 1300 x 860, minimum 960 x 680, centred on the screen under the pointer (else the
    // primary screen). No maximum size, no always-on-top, no full screen.
    void prepareWindow();
    // Shows the window, raises it and gives it the keyboard focus.
    void showAndFocus();

Q_SIGNALS:
    // Once, just after the window's first frame has been shown: work the first picture does not need waits for it.
    void firstFramePainted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeFromPreviousTheme();

    EntryPoint* m_entryPoint = nullptr;
    Navigator* m_navigator = nullptr;
    QWidget* m_lockOverlay = nullptr;
    PointerActivityListener* m_activity = nullptr;
    bool m_firstFrameSeen = false;
};
