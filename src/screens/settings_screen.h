#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

// The fourth tab: the security settings (brute-force guard, auto-lock, lock PIN), fixed facts about the program,
// the language and the two display switches. Every control stores its effect through the service that owns it at
// once; the page keeps only copies for display, changed after the service call has returned.
class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    // The time-out choices of the auto-lock row, in seconds.
    static constexpr int kTimeoutChoices[] = {30, 60, 180, 300};

    explicit SettingsScreen(QWidget* parent = nullptr);

    // A time-out as its chip reads: whole minutes and "min" from 60 seconds up, else seconds and "s".
    static QString timeoutLabel(int seconds);

    // The copies the page shows.
    QString language() const { return m_lang; }
    QString version() const { return m_version; }
    bool autoLockEnabled() const { return m_autoLockEnabled; }
    int autoLockTimeout() const { return m_autoLockTimeout; }
    bool hasPin() const { return m_hasPin; }
    // True once the stored lock settings have been read. They are read when the page is first shown: whether a PIN
    // is set is the secure store's to say, and asking the desktop keyring loads its client libraries (some 2 MB) into
    // a session that may never open this page.
    bool lockSettingsLoaded() const { return m_lockSettingsLoaded; }

Q_SIGNALS:
    // The lock settings have been read (or read again after a PIN change).
    void lockSettingsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    class AutoLockRow;
    class PinRow;
    class LangToggle;

    void loadVersion();
    void loadLockSettings();
    void lockSettingsAnswered();
    void onAutoLockToggled(bool on);
    void onTimeoutChosen(int seconds);
    void showPinSetupDialog();
    void removePin();
    void showResetDialog();
    void resetLocks(QWidget* dialog);
    void onLanguageChosen(const QString& code);
    void toggleDark();
    void togglePro();
    void refresh();

    QString m_lang;
    QString m_version;
    bool m_autoLockEnabled = false;
    int m_autoLockTimeout = 300;
    bool m_hasPin = false;
    bool m_lockSettingsLoaded = false;
    bool m_lockSettingsAsked = false;

    AutoLockRow* m_autoLockRow = nullptr;
    PinRow* m_pinRow = nullptr;
    LangToggle* m_langToggle = nullptr;
    QLabel* m_versionLabel = nullptr;
    QWidget* m_storeRow = nullptr; // where the secure store lives, and why
};
