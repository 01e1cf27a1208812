#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "platform/connectivity.h"
class QAbstractButton;
class QBoxLayout;
class QLabel;

// The first tab and the page shown after start-up: the title with the algorithm badge, the encrypt and decrypt
// cards, the number of stored seeds, the security features, and a badge that warns while the machine is connected
// to a network ("Online", red) and reassures while it is not ("Offline", green).
class HomeScreen : public QWidget
{
    Q_OBJECT
public:
    // source tells the connection state and its changes; none means the system's own, from watchConnectivity() on.
    explicit HomeScreen(std::unique_ptr<ConnectivitySource> source = {}, QWidget* parent = nullptr);
    ~HomeScreen() override;

    // Starts watching the system's connection state, when no source was given. Loading the system's network
    // information back end (plugins, their libraries, a bus connection) takes several milliseconds, so the shell calls
    // this once its first frame is shown; until the first answer the badge reads as before any answer.
    void watchConnectivity();
    bool watchesConnectivity() const { return m_source != nullptr; }

    // What the two action cards do (the shell's quick actions: push the encrypt / decrypt page).
    void setActions(std::function<void()> openEncrypt, std::function<void()> openDecrypt);

    int storedCount() const { return m_storedCount; }
    bool isOnline() const { return m_online; }
    // The badge's text as the user reads it ("Online" / "Offline" in the current language).
    QString badgeText() const;

    QAbstractButton* encryptCard() const { return m_encryptCard; }
    QAbstractButton* decryptCard() const { return m_decryptCard; }
    // Whether the action cards stand beside the title (a page wide enough for their titles on one line) or under it.
    bool cardsBesideTitle() const;

Q_SIGNALS:
    // The figure or the badge has been updated from an answer.
    void statsLoaded();
    void connectivityChecked();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateHeroDirection();
    void watch(ConnectivitySource* source);
    void loadStats();
    void checkInternet();
    void refresh();

    int m_storedCount = 0;
    bool m_online = false;
    // Only the newest query or listing sets the page: an older one that answers late is dropped.
    quint64 m_statsGeneration = 0;
    quint64 m_queryGeneration = 0;
    bool m_reloadOnShow = false;

    ConnectivitySource* m_source = nullptr;
    std::function<void()> m_openEncrypt;
    std::function<void()> m_openDecrypt;

    QBoxLayout* m_hero = nullptr;
    QWidget* m_badge = nullptr;
    QLabel* m_countLabel = nullptr;
    QAbstractButton* m_encryptCard = nullptr;
    QAbstractButton* m_decryptCard = nullptr;
};
