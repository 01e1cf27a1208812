#pragma once

#include "services/startup.h"

#include <QPointer>
#include <QWidget>

class DesktopShell;

// The window's home page: the first-run flow. It shows the onboarding screen, then the lock set-up screen, then the
// desktop shell, moving only forwards; which one comes first is decided by the start-up flags. A language or theme
// change relabels the screen in place, so the stage (and the shell's tab) stays as it was.
class EntryPoint : public QWidget
{
    Q_OBJECT
public:
    enum class Stage { Onboarding, LockSetup, Shell };

    explicit EntryPoint(StartupFlags flags, QWidget* parent = nullptr);

    Stage stage() const;
    // The screen shown now (onboarding, lock set-up or the shell).
    QWidget* current() const { return m_current; }
    // The shell, once the flow has reached it; null before.
    DesktopShell* shell() const;

Q_SIGNALS:
    void stageChanged(EntryPoint::Stage stage);

private:
    // Given to the onboarding screen: it has stored "onboarding_done"; the lock set-up comes next unless
    // "lock_setup_done" is already true.
    static void onOnboardingDone(const QPointer<EntryPoint>& self);
    // Given to the lock set-up screen: stores "lock_setup_done" = true (even when the entry point has gone), then
    // shows the shell.
    static void onLockSetupDone(const QPointer<EntryPoint>& self);
    void build();

    bool m_onboarding = false;
    bool m_lockSetup = false;
    QWidget* m_current = nullptr;
};
