#pragma once

#include <QWidget>

class AppButton;
class QLabel;
class QTimer;

// The waiting state of a call to the desktop keyring: a card at the top of its window, shown once a call has taken
// longer than kShowAfterMs. It names the keyring, says so when the keyring asks for its password in a window of its
// own, and offers Cancel, which closes that prompt (the call then ends as cancelled). The window stays usable
// meanwhile: the secure store is called off the interface thread. One per process, in the main window.
class KeyringWaitBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kShowAfterMs = 300;

    explicit KeyringWaitBanner(QWidget* parent);
    ~KeyringWaitBanner() override;

    QString text() const;
    AppButton* cancelButton() const { return m_cancel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Follows the keyring's calls; runs on the interface thread.
    void sync();
    void refreshTexts();
    void place();

    QTimer* m_delay = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    AppButton* m_cancel = nullptr;
};
