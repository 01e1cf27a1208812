#pragma once

#include "services/startup.h"

#include <QFuture>
#include <QWidget>

#include <memory>

class AppButton;
class QApplication;
class QLabel;
class QuarvelApp;
class QTimer;

// The desktop app's start: runs the start-up sequence and opens the main window, and never leaves the person
// without a window. While the start waits on the secure store (the desktop keyring showing its own prompt, or slow
// to answer) this window says so, names the keyring and offers Cancel; when the store cannot be reached (its unlock
// prompt cancelled, a keyring that does not answer, an unreadable file) it says why and offers "Try again", which
// runs the sequence again. Nothing is only written to standard error.
class StartupGate : public QWidget
{
    Q_OBJECT
public:
    // How long the start waits on the store before this window shows the waiting state instead.
    static constexpr int kWaitShownAfterMs = 300;

    explicit StartupGate(QApplication& app, QWidget* parent = nullptr);
    ~StartupGate() override;

    // Runs the start-up sequence; the main window opens when it has succeeded, else this window shows.
    void start();

    // The main window once it has opened; nullptr before.
    QuarvelApp* mainWindow() const { return m_window.get(); }
    // What the window says right now (the waiting text or the failure), for tests and accessibility.
    QString message() const;
    AppButton* actionButton() const { return m_action; }

Q_SIGNALS:
    // The start has succeeded and the main window is open (and shown).
    void mainWindowOpened(QuarvelApp* window);

private:
    void showWaiting();
    void showProblem(const QString& why);
    void openMainWindow(const StartupFlags& flags);
    void refreshTexts();
    void showSelf();

    QApplication& m_app;
    std::unique_ptr<QuarvelApp> m_window;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    AppButton* m_action = nullptr;
    QTimer* m_promptWatch = nullptr;
    QString m_problem; // empty while waiting
    bool m_waiting = false;
};
