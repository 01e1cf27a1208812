/*
 * Carries the desktop start through to the main window, or stays on screen in one of two states,
 * waiting or failed. start() begins the sequence and briefly polls the PIN removal; a quick result
 * is handled on the spot, a slow one in a continuation on the removal's future. Both routes end in
 * openMainWindow() or showProblem(). The flag m_waiting tells the states apart: showWaiting() and
 * showProblem() set it before refreshTexts(), which picks texts and colours from it. Pressing the
 * button after a failure calls start() again.
 */
#include "app/startup_gate.h"

#include "app/launch.h"
#include "app/quarvel_app.h"
#include "app_theme.h"
#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "l10n/store_messages.h"
#include "platform/keyring_client.h"
#include "widgets/app_button.h"
#include "widgets/appearance.h"
#include "widgets/paint_helpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Whether the keyring's prompt is open is looked at this often while the start waits (the text names it).
constexpr int kPromptWatchMs = 250;

// An empty description means that the error did not come from the store; it then gets the general
// text with the error's own message in it.
QString describeStartFailure(std::exception_ptr error)
{
    const QString why = StoreMessages::describeIfStore(error);
    if (!why.isEmpty()) {
        return why;
    }
    return AppStrings::t(QStringLiteral("startup_problem_other"),
                         {{QStringLiteral("error"), FutureErrors::messageOf(error)}});
}

} // namespace

StartupGate::StartupGate(QApplication& app, QWidget* parent) : QWidget(parent), m_app(app)
{
    setWindowTitle(QStringLiteral("Quarvel"));
    setMinimumSize(QuarvelApp::kMinimumSize);
    resize(QuarvelApp::kMinimumSize);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(64, 64, 64, 64);
    layout->setSpacing(20);
    layout->addStretch(1);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_text = new QLabel(this);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_action = new AppButton(QString(), {}, this);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    layout->addWidget(m_action, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // Polls because a keyring prompt can open or close at any moment of the wait; the timer runs
    // only in the waiting state.
    m_promptWatch = new QTimer(this);
    m_promptWatch->setInterval(kPromptWatchMs);
    connect(m_promptWatch, &QTimer::timeout, this, [this] { refreshTexts(); });
    bindAppearance(this, [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, AppTheme::background());
        setPalette(palette);
        refreshTexts();
    });
}

// Defined here, where QuarvelApp is a complete type: the unique_ptr member needs that to delete
// the window.
StartupGate::~StartupGate() = default;

QString StartupGate::message() const
{
    return m_text->text();
}

void StartupGate::start()
{
    m_problem.clear();
    std::optional<StartupInProgress> started;
    try {
        // May run again on a retry: the theme is applied anew, but its change signals are
        // connected only once.
        AppTheme::applyAndFollow(m_app);
        started.emplace(beginStartup());
    } catch (...) {
        showProblem(describeStartFailure(std::current_exception()));
        return;
    }
    // The PIN removal of a first run is the one start-up step that asks the secure store. Usually done at once (the
    // file, an unlocked keyring); a keyring that shows a prompt or is slow gets the waiting state, never a missing
    // window.
    QFuture<void> removal = started->pinRemoval();
    QElapsedTimer clock;
    clock.start();
    // Blocks the interface thread for about 300 ms at most, so that a quick removal opens the main
    // window without this one flashing up first. A removal done after 120 ms leaves the loop
    // early; one still running at 300 ms goes on to the waiting state.
    while (!removal.isFinished() && clock.elapsed() < kWaitShownAfterMs) {
        QThread::msleep(5);
    }
    const StartupFlags flags = started->flags();
    if (removal.isFinished()) {
        try {
            started->finish();
        } catch (...) {
            showProblem(describeStartFailure(std::current_exception()));
            return;
        }
        openMainWindow(flags);
        return;
    }
    showWaiting();
    // Passing this as context runs the continuation on the window's thread, and not at all once
    // the window is destroyed. Taking the future instead of a plain result lets a failed removal
    // reach the catch below.
    removal.then(this, [this, flags](QFuture<void> done) {
        try {
            FutureErrors::takeResult(done);
        } catch (...) {
            showProblem(describeStartFailure(std::current_exception()));
            return;
        }
        openMainWindow(flags);
    });
}

// Cancel only dismisses the open prompts. The window keeps waiting until the removal's future
// ends, and that outcome decides what follows.
void StartupGate::showWaiting()
{
    m_waiting = true;
    m_problem.clear();
    m_action->setOnPressed([] { KeyringCaller::dismissOpenPrompts(); });
    m_promptWatch->start();
    refreshTexts();
    showSelf();
}

void StartupGate::showProblem(const QString& why)
{
    m_waiting = false;
    m_problem = why;
    m_promptWatch->stop();
    m_action->setOnPressed([this] { start(); });
    refreshTexts();
    showSelf();
}

void StartupGate::showSelf()
{
    if (!isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // On a 1920 x 1080 area starting at 0,0, a 960 x 680 window has its centre at 479,339
            // and the area at 959,539, so it moves to 480,200. A window already visible is left
            // where the user put it.
            move(screen->availableGeometry().center() - rect().center());
        }
        show();
        raise();
        activateWindow();
    }
}

void StartupGate::openMainWindow(const StartupFlags& flags)
{
    m_waiting = false;
    m_promptWatch->stop();
    // The leading :: is needed: inside the class the plain name finds this method, not the free
    // function.
    m_window = ::openMainWindow(m_app, flags);
    hide();
    Q_EMIT mainWindowOpened(m_window.get());
}

void StartupGate::refreshTexts()
{
    using PaintHelpers::setLabelStyle;
    using PaintHelpers::uiFont;
    setLabelStyle(m_title, uiFont(20, QFont::Bold), AppTheme::textPrimary());
    setLabelStyle(m_text, uiFont(14), m_waiting ? AppTheme::textSecondary() : AppTheme::error());
    m_title->setText(m_waiting ? AppStrings::t(QStringLiteral("store_wait_keyring"))
                               : AppStrings::t(QStringLiteral("startup_problem_title")));
    // Without an open prompt the title alone explains the wait, and the text stays empty until a
    // timer tick finds one.
    if (m_waiting) {
        m_text->setText(KeyringCaller::anyPromptOpen() ? AppStrings::t(QStringLiteral("store_wait_prompt"))
                                                       : QString());
        m_action->setLabel(AppStrings::t(QStringLiteral("store_wait_cancel")));
    } else {
        m_text->setText(m_problem);
        m_action->setLabel(AppStrings::t(QStringLiteral("store_try_again")));
    }
    m_text->setAccessibleName(m_text->text());
}
