#pragma once

#include "services/pin_entry_model.h"
#include "services/pin_service.h"

#include <QImage>
#include <QWidget>

#include <memory>

class QLabel;
class QTimer;

namespace PinPad {
class Numpad;
class PinDots;
class ScreenColumn;
class StatusBadge;
} // namespace PinPad

// The full-window screen shown while the application is locked: the covered content blurred and veiled behind the
// brand, four dots, the status line and the keypad. A complete PIN is checked with the lockout guard; the right one
// unlocks, a wrong one shakes the dots and reports the attempts left, a lockout holds the keypad with a countdown.
// There is no other way in: physical keys are taken and dropped. Made afresh at each lock (named "lockScreen").
class LockScreen : public QWidget
{
    Q_OBJECT
public:
    LockScreen(QWidget* content, QWidget* parent);
    ~LockScreen() override;

    // The lock is over: the rest of the application takes input again and its hidden windows come back.
    void release();
    // Blurs a fresh picture of the covered content.
    void takeSnapshot();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void build();
    void applyCompact(bool compact);
    void checkLockout();
    void onDigit(const QString& digit);
    void onDelete();
    void verifyPin();
    void finishCheck();
    void storeFailed();
    void startCountdown();
    void tick();
    void refresh();

    QWidget* m_content = nullptr;
    QImage m_backdrop;
    QTimer* m_snapshotTimer = nullptr;

    // State of one lock: the digits typed, the last check's outcome, and the lockout being counted down.
    PinEntryModel m_entry{PinEntryModel::Purpose::Unlock};
    bool m_error = false;
    bool m_storeFailed = false;
    QString m_storeProblem; // the secure store's words for the failure, when it gave any
    bool m_verifying = false;
    int m_remaining = PinService::kMaxAttempts;
    int m_lockout = 0;
    qint64 m_lockoutEndMs = 0;
    QTimer* m_countdown = nullptr;

    std::unique_ptr<PinPad::ScreenColumn> m_column;
    QLabel* m_title = nullptr;
    PinPad::PinDots* m_dots = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_statusText = nullptr;
    PinPad::StatusBadge* m_badge = nullptr;
    PinPad::Numpad* m_numpad = nullptr;
};
