#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

// What one keyring operation gave. Never holds a secret except data, which the receiver wipes.
struct KeyringReply
{
    enum class Status {
        Ok,
        NotFound,  // the keyring answered: no such entry
        NoKeyring, // nothing answers: no session bus, no keyring service
        Failed,    // the keyring answered with an error (access refused, locked and not unlocked, ...)
        TimedOut,  // no answer before the deadline; the call may still be pending
        Busy,      // an earlier call that timed out is still pending, so this one was not started
    };

    Status status = Status::Failed;
    QByteArray data;
    QString error; // the keyring's own words when it gave any; never a value
};

// The keyring's three primitives, asynchronous as the platform's are. Every method is called on the keyring thread,
// starts its operation and returns; done() runs later on that same thread, exactly once, or never when the keyring
// hangs.
class KeyringClient
{
public:
    using Done = std::function<void(KeyringReply)>;

    virtual ~KeyringClient() = default;
    virtual void read(const QString& key, Done done) = 0;
    virtual void write(const QString& key, const QByteArray& data, Done done) = 0;
    virtual void remove(const QString& key, Done done) = 0;
};

// The platform keyring through QtKeychain (Secret Service, Credential Manager, Keychain), entries under one service
// name. Where no session bus can be reached (SessionBus::unreachableReason()), every operation answers NoKeyring with
// the reason at once, without calling QtKeychain.
class QtKeychainClient : public KeyringClient
{
public:
    explicit QtKeychainClient(QString service);

    void read(const QString& key, Done done) override;
    void write(const QString& key, const QByteArray& data, Done done) override;
    void remove(const QString& key, Done done) override;

private:
    static bool answeredWithoutKeyring(const Done& done);

    QString m_service;
};

// Runs a client's operations on the process's keyring thread and waits for each until a deadline.
//
// The store is synchronous and is called from the interface thread, worker threads and the command-line tool, while
// keyring jobs need a running event loop. A local event loop in the caller would run the window's events in the
// middle of a store call (a second click on the lock screen could start a second PIN check inside the first), and
// worker threads have no loop at all. So one dedicated thread owns every job and runs the loop; callers block on a
// wait condition, never on the keyring, and give up at their deadline. The thread is one for the whole process, not
// one per caller: QtKeychain queues every job of the process in one executor that lives in the thread of the first
// job, and stops starting jobs once that thread is gone. It is ended with the application object.
//
// A call that times out stays pending on that thread. Until it ends, further calls are refused at once (Busy)
// instead of queueing behind it, so a hung keyring costs a caller at most one wait.
class KeyringCaller
{
public:
    explicit KeyringCaller(std::unique_ptr<KeyringClient> client);
    ~KeyringCaller();
    KeyringCaller(const KeyringCaller&) = delete;
    KeyringCaller& operator=(const KeyringCaller&) = delete;

    KeyringReply read(const QString& key, QDeadlineTimer deadline);
    KeyringReply write(const QString& key, const QByteArray& data, QDeadlineTimer deadline);
    KeyringReply remove(const QString& key, QDeadlineTimer deadline);

private:
    struct Pending;
    using Operation = std::function<void(KeyringClient&, KeyringClient::Done)>;

    KeyringReply call(const Operation& operation, QDeadlineTimer deadline);

    // Shared with the operations queued on the keyring thread, which may run after this caller has gone.
    std::shared_ptr<KeyringClient> m_client;
    // Held for the whole of one call: the keyring runs one operation at a time.
    QMutex m_callMutex;
    // The call that timed out and has not ended yet (guarded by m_callMutex).
    std::shared_ptr<Pending> m_stalled;
};
