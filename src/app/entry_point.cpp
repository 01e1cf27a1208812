#include "app/entry_point.h"

#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "screens/decrypt_screen.h"
#include "screens/encrypt_screen.h"
#include "screens/home_screen.h"
#include "screens/lock_setup_screen.h"
#include "screens/onboarding_screen.h"
#include "screens/seed_detail_screen.h"
#include "screens/seeds_screen.h"
#include "screens/settings_screen.h"
#include "screens/storage_screen.h"
#include "widgets/control_kit.h"
#include "widgets/desktop_shell.h"

#include <QStackedLayout>

namespace {

const QString kLockSetupDone = QStringLiteral("lock_setup_done");

// --- The screens the entry point shows. One place for each, so a screen is swapped in by changing one line. -------

QWidget* makeOnboardingScreen(std::function<void()> onDone)
{
    // The onboarding screen stores "onboarding_done" itself, then calls onDone.
    return new OnboardingScreen(std::move(onDone));
}

QWidget* makeLockSetupScreen(std::function<void()> onDone)
{
    return new LockSetupScreen(std::move(onDone));
}

// The page that follows a new seed's save. Stands in for the seed detail page until that page is wired here.
QWidget* makeSeedDetailPage(const SeedPacket& packet, const SaveReport&)
{
    // Opened by a save: the page shows its success banner.
    return new SeedDetailScreen(packet, true);
}

QWidget* makeEncryptPage()
{
    return new EncryptScreen(&makeSeedDetailPage);
}

QWidget* makeDecryptPage()
{
    return new DecryptScreen();
}

QWidget* makeShell()
{
    // The home page comes with the shell; the other three are made just after the first frame (see DesktopShell).
    const DesktopShell::TabFactory home = [](DesktopShell& shell) -> QWidget* {
        auto* page = new HomeScreen();
        QObject::connect(&shell, &DesktopShell::firstFramePainted, page, &HomeScreen::watchConnectivity);
        // The home page's action cards are the shell's quick actions.
        const QPointer<DesktopShell> target(&shell);
        page->setActions(
            [target] {
                if (target != nullptr) {
                    target->openEncrypt();
                }
            },
            [target] {
                if (target != nullptr) {
                    target->openDecrypt();
                }
            });
        return page;
    };
    const DesktopShell::TabFactory seeds = [](DesktopShell& shell) -> QWidget* {
        auto* page = new SeedsScreen();
        // "New" and the empty state open the encrypt page the way the shell's quick action does.
        QObject::connect(page, &SeedsScreen::encryptRequested, &shell, &DesktopShell::openEncrypt);
        return page;
    };
    const DesktopShell::TabFactory storage = [](DesktopShell&) -> QWidget* { return new StorageScreen(); };
    const DesktopShell::TabFactory settings = [](DesktopShell&) -> QWidget* { return new SettingsScreen(); };
    return new DesktopShell({home, seeds, storage, settings}, &makeEncryptPage, &makeDecryptPage);
}

} // namespace

EntryPoint::EntryPoint(StartupFlags flags, QWidget* parent)
    : QWidget(parent), m_onboarding(flags.needsOnboarding), m_lockSetup(flags.needsLockSetup)
{
    setObjectName(QStringLiteral("entryPoint"));
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

EntryPoint::Stage EntryPoint::stage() const
{
    if (m_onboarding) {
        return Stage::Onboarding;
    }
    return m_lockSetup ? Stage::LockSetup : Stage::Shell;
}

DesktopShell* EntryPoint::shell() const
{
    return qobject_cast<DesktopShell*>(m_current);
}

void EntryPoint::build()
{
    const QPointer<EntryPoint> self(this);
    QWidget* next = nullptr;
    switch (stage()) {
    case Stage::Onboarding:
        next = makeOnboardingScreen([self] { onOnboardingDone(self); });
        break;
    case Stage::LockSetup:
        next = makeLockSetupScreen([self] { onLockSetupDone(self); });
        break;
    case Stage::Shell:
        next = makeShell();
        break;
    }
    auto* layout = static_cast<QStackedLayout*>(this->layout());
    QWidget* previous = m_current;
    m_current = next;
    layout->addWidget(next);
    layout->setCurrentWidget(next);
    if (previous != nullptr) {
        // The finished screen may still be inside the slot that called us: delete it once that has returned.
        layout->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
    // The focus given to the entry flow (after an unlock, say) goes to the screen it shows.
    Kit::forwardFocus(this, next);
    if (isVisible()) {
        Kit::focusPage(next);
    }
    Q_EMIT stageChanged(stage());
}

void EntryPoint::onOnboardingDone(const QPointer<EntryPoint>& self)
{
    const bool lockSetupDone = Preferences().getBool(kLockSetupDone, false);
    if (self == nullptr || self->stage() != Stage::Onboarding) {
        return;
    }
    self->m_onboarding = false;
    self->m_lockSetup = !lockSetupDone;
    self->build();
}

void EntryPoint::onLockSetupDone(const QPointer<EntryPoint>& self)
{
    try {
        Preferences().setBool(kLockSetupDone, true);
    } catch (const PreferencesWriteError&) {
        // The user has set up the lock: go on to the shell. The flag stays unset, so the next start asks for the
        // lock set-up again.
    }
    if (self == nullptr || self->stage() != Stage::LockSetup) {
        return;
    }
    self->m_lockSetup = false;
    self->build();
}
