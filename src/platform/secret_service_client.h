#pragma once

#include "platform/keyring_client.h"

#include <QPointer>
#include <QString>

class SecretServiceOperation;

// The desktop keyring over the Secret Service D-Bus interface (gnome-keyring, KeePassXC, KWallet's service), spoken
// directly rather than through QtKeychain, because the keyring's own prompts are a question to the person and must be
// seen as such: when the keyring asks for its password (an unlock, or "Choose password for new keyring"), the client
// says so (KeyringClient::promptListener), waits for the answer without a deadline, reports a cancelled prompt as
// Dismissed, and can dismiss the prompt itself. QtKeychain (through libsecret) hides all three.
//
// Entries are those QtKeychain writes with binary data, so a store it kept is read as it is: attributes "user" (the
// key), "server" (the service name) and "type" "base64", the value Base64 text. Only the person's session bus is used:
// where SessionBus::unreachableReason() names none, every operation answers NoKeyring at once.
class SecretServiceClient : public KeyringClient
{
public:
    // askPerson false: where the keyring would show a prompt (it is locked, or has no keyring yet), the operation
    // fails at once instead, saying so. For reports that must not make a window appear (`quarvel-cli paths`).
    explicit SecretServiceClient(QString service, bool askPerson = true);
    ~SecretServiceClient() override;

    void read(const QString& key, Done done) override;
    void write(const QString& key, const QByteArray& data, Done done) override;
    void remove(const QString& key, Done done) override;
    void dismissPrompt() override;

    // The client's one session with the service (the "plain" algorithm: the session bus is the user's own).
    struct Session;

private:
    void start(SecretServiceOperation* operation);

    QString m_service;
    bool m_askPerson;
    std::shared_ptr<Session> m_session;
    QPointer<SecretServiceOperation> m_current;
};
