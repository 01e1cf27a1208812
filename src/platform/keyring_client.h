#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QString>

#include <atomic>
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
        Dismissed, // the keyring asked the person in a prompt of its own, and the prompt was cancelled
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
    // Told true when the keyring shows a prompt of its own for the operation (its unlock or new-keyring window) and
    // false when the prompt has gone, on the keyring thread.
    using PromptListener = std::function<void(bool open)>;

    virtual ~KeyringClient() = default;
    virtual void read(const QString& key, Done done) = 0;
    virtual void write(const QString& key, const QByteArray& data, Done done) = 0;
    virtual void remove(const QString& key, Done done) = 0;
    // Closes the prompt the current operation waits on, if any; the operation then ends as Dismissed.
    virtual void dismissPrompt() {}

    // Set on the keyring thread before each operation; an operation keeps the listener it started with.
    void setPromptListener(PromptListener listener) { m_promptListener = std::move(listener); }
    const PromptListener& promptListener() const { return m_promptListener; }

private:
    PromptListener m_promptListener;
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
// The store is synchronous and is called from worker threads and the command-line tool, while keyring jobs need a
// running event loop. A local event loop in the caller would run the window's events in the middle of a store call,
// and worker threads have no loop at all. So one dedicated thread owns every job and runs the loop; callers block on
// a wait condition, never on the keyring, and give up at their deadline. The thread is one for the whole process,
// not one per caller. It is ended with the application object.
//
// The deadline is for a keyring that does not answer. While the keyring shows a prompt of its own, the call waits
// for the person without a deadline (a second call waits behind it alike); once the prompt has gone, the deadline
// starts again from restartMs, and the caller's deadline is moved accordingly.
//
// A call that times out stays pending on that thread. Until it ends, further calls are refused at once (Busy)
// instead of queueing behind it, so a hung keyring costs a caller at most one wait.
class KeyringCaller
{
public:
    static constexpr int kDefaultRestartMs = 2500;

    explicit KeyringCaller(std::unique_ptr<KeyringClient> client, int restartMs = kDefaultRestartMs);
    ~KeyringCaller();
    KeyringCaller(const KeyringCaller&) = delete;
    KeyringCaller& operator=(const KeyringCaller&) = delete;

    KeyringReply read(const QString& key, QDeadlineTimer& deadline);
    KeyringReply write(const QString& key, const QByteArray& data, QDeadlineTimer& deadline);
    KeyringReply remove(const QString& key, QDeadlineTimer& deadline);
    // The same with a deadline of the caller's own that is not moved.
    KeyringReply read(const QString& key, QDeadlineTimer&& deadline) { return read(key, deadline); }
    KeyringReply write(const QString& key, const QByteArray& data, QDeadlineTimer&& deadline)
    {
        return write(key, data, deadline);
    }
    KeyringReply remove(const QString& key, QDeadlineTimer&& deadline) { return remove(key, deadline); }

    // A call of this caller waits on a prompt of the keyring's right now.
    bool prompting() const;
    // Takes mutex like tryLock(deadline), but waits on as long as one of this caller's calls waits on a prompt, and
    // then starts the deadline again. False when the deadline passed without a prompt.
    bool lockWaitingOnPrompts(QMutex& mutex, QDeadlineTimer& deadline) const;

    // Some call of the process waits on a keyring prompt right now (for the interface's waiting state).
    static bool anyPromptOpen();
    // Some call of the process is waiting on the keyring right now, prompt or not.
    static bool anyCallInFlight();
    // Told, on whichever thread it happens, when a call starts or ends and when a prompt opens or closes; the
    // interface re-reads anyCallInFlight() and anyPromptOpen() on its own thread. An empty function stops it.
    static void setActivityListener(std::function<void()> listener);
    // Closes every keyring prompt the process's calls wait on; those calls end as Dismissed.
    static void dismissOpenPrompts();

private:
    struct Pending;
    using Operation = std::function<void(KeyringClient&, KeyringClient::Done)>;

    KeyringReply call(const Operation& operation, QDeadlineTimer& deadline);

    // Shared with the operations queued on the keyring thread, which may run after this caller has gone.
    std::shared_ptr<KeyringClient> m_client;
    int m_restartMs;
    // How many of this caller's calls wait on a prompt; shared with the prompt listeners for the same reason.
    std::shared_ptr<std::atomic<int>> m_prompts = std::make_shared<std::atomic<int>>(0);
    // Held for the whole of one call: the keyring runs one operation at a time.
    QMutex m_callMutex;
    // The call that timed out and has not ended yet (guarded by m_callMutex).
    std::shared_ptr<Pending> m_stalled;
};
