/*
 * Turns an asynchronous keyring into blocking calls that give up at a deadline. A caller's
 * operation is queued on one process-wide thread, where a QtKeychain job carries it out; the job's
 * finish handler builds the reply and passes it to a callback, which stores it in a Pending object
 * shared with the waiting caller and wakes that caller. A caller that gives up keeps its Pending,
 * and later calls look at it to learn whether the keyring is free again. The thread starts with
 * the first queued operation and ends with the application object, after which nothing more is
 * queued.
 */
#include "platform/keyring_client.h"

#include "platform/secrets.h"
#include "platform/session_bus.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <mutex>

namespace {

// On the way out, a call still pending after this long is abandoned with its thread.
constexpr int kShutdownWaitMs = 1000;

// The process's keyring thread and the object that receives its queued operations.
struct KeyringThread
{
    // Guards the fields below through both the start and the end of the thread, so a post either
    // queues its work before the end begins or is refused.
    QMutex mutex;
    QThread* thread = nullptr;
    QObject* context = nullptr;
    bool ended = false; // the application object has gone: no more keyring calls
};

KeyringThread& keyringThread()
{
    static KeyringThread* const instance = new KeyringThread; // outlives every static that might still call it
    return *instance;
}

void endKeyringThread()
{
    KeyringThread& k = keyringThread();
    const QMutexLocker locker(&k.mutex);
    // Never set back, so no later post can start a second thread.
    k.ended = true;
    if (!k.thread) {
        return;
    }
    // quit() takes effect once control is back in the event loop, so a thread blocked inside a job
    // runs into the time limit below.
    k.thread->quit();
    if (!k.thread->wait(kShutdownWaitMs)) {
        return; // still inside a keyring call: left to the process's exit
    }
    // Deleting both from here is allowed because the thread has finished: a QObject must not be
    // deleted while its own thread may be delivering events to it, nor a QThread while it runs.
    delete k.context;
    delete k.thread;
    k.context = nullptr;
    k.thread = nullptr;
}

// Queues work on the keyring thread, starting it on first use. False once the application object has gone.
bool postToKeyringThread(std::function<void()> work)
{
    KeyringThread& k = keyringThread();
    const QMutexLocker locker(&k.mutex);
    if (k.ended) {
        return false;
    }
    if (!k.thread) {
        k.thread = new QThread;
        k.thread->setObjectName(QStringLiteral("quarvel-keyring"));
        k.context = new QObject;
        // Work queued to an object runs in the thread that object lives in, which is why the
        // context moves before anything is posted to it.
        k.context->moveToThread(k.thread);
        k.thread->start();
        // Without an application object there is nothing to hook the end to, and the thread then
        // runs until the process exits.
        if (QCoreApplication::instance()) {
            qAddPostRoutine(endKeyringThread);
        }
    }
    QMetaObject::invokeMethod(k.context, std::move(work), Qt::QueuedConnection);
    return true;
}

// Leaves data empty on success; for a read, startJob's onSuccess fills it in. A missing entry is
// an answer and not a failure, so it carries no error text.
KeyringReply replyFromJob(const QKeychain::Job& job)
{
    KeyringReply reply;
    switch (job.error()) {
    case QKeychain::NoError:
        reply.status = KeyringReply::Status::Ok;
        return reply;
    case QKeychain::EntryNotFound:
        reply.status = KeyringReply::Status::NotFound;
        return reply;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        reply.status = KeyringReply::Status::NoKeyring;
        break;
    default:
        reply.status = KeyringReply::Status::Failed;
        break;
    }
    reply.error = job.errorString();
    return reply;
}

// Starts a job whose result goes to done, on the calling (keyring) thread. The job deletes itself when finished.
void startJob(QKeychain::Job* job, const QString& key, KeyringClient::Done done,
              std::function<void(QKeychain::Job&, KeyringReply&)> onSuccess = {})
{
    job->setAutoDelete(true);
    job->setKey(key);
    // Connected before start(), so that no finish can be missed. The job must not be used after
    // this handler, since it then deletes itself; anything wanted from it is copied into the reply
    // here.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [done = std::move(done), onSuccess = std::move(onSuccess)](QKeychain::Job* finished) {
                         KeyringReply reply = replyFromJob(*finished);
                         if (reply.status == KeyringReply::Status::Ok && onSuccess) {
                             onSuccess(*finished, reply);
                         }
                         done(std::move(reply));
                     });
    job->start();
}

} // namespace

// ---- QtKeychainClient ----

QtKeychainClient::QtKeychainClient(QString service) : m_service(std::move(service)) {}

// True means that done has already run, inside this call, so the caller must return at once or
// done would be called a second time.
bool QtKeychainClient::answeredWithoutKeyring(const Done& done)
{
    const QString reason = SessionBus::unreachableReason();
    if (reason.isEmpty()) {
        return false;
    }
    KeyringReply reply;
    reply.status = KeyringReply::Status::NoKeyring;
    reply.error = reason;
    done(std::move(reply));
    return true;
}

void QtKeychainClient::read(const QString& key, Done done)
{
    if (answeredWithoutKeyring(done)) {
        return;
    }
    startJob(new QKeychain::ReadPasswordJob(m_service), key, std::move(done),
             [](QKeychain::Job& job, KeyringReply& reply) {
                 // The cast holds because this handler is only passed along with the
                 // ReadPasswordJob created above.
                 reply.data = static_cast<QKeychain::ReadPasswordJob&>(job).binaryData();
             });
}

void QtKeychainClient::write(const QString& key, const QByteArray& data, Done done)
{
    if (answeredWithoutKeyring(done)) {
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(m_service);
    // The job has to take the bytes before this method returns, as KeyringCaller::write wipes its
    // array straight afterwards.
    job->setBinaryData(data);
    startJob(job, key, std::move(done));
}

void QtKeychainClient::remove(const QString& key, Done done)
{
    if (answeredWithoutKeyring(done)) {
        return;
    }
    startJob(new QKeychain::DeletePasswordJob(m_service), key, std::move(done));
}

// ---- KeyringCaller ----

// One call's meeting point between the keyring thread, which fills it, and the caller, which may have left.
struct KeyringCaller::Pending
{
    // Guards done and reply, which the two threads share.
    QMutex mutex;
    QWaitCondition doneCondition;
    bool done = false;
    KeyringReply reply;

    // Runs when the last holder lets go, so a secret that arrives after its caller gave up is
    // wiped too.
    ~Pending() { wipeBytes(reply.data); }
};

KeyringCaller::KeyringCaller(std::unique_ptr<KeyringClient> client) : m_client(std::move(client)) {}

KeyringCaller::~KeyringCaller() = default;

// One deadline covers both the wait for other callers and the wait for the reply: if 2000 of 5000
// ms go on the mutex, 3000 are left for the keyring.
KeyringReply KeyringCaller::call(const Operation& operation, QDeadlineTimer deadline)
{
    KeyringReply timedOut;
    timedOut.status = KeyringReply::Status::TimedOut;
    // Clamped at 0 because tryLock() takes a negative number as a wait without limit.
    const auto remainingMs = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };

    if (!m_callMutex.tryLock(remainingMs())) {
        return timedOut; // another thread's call took the time
    }
    const std::unique_lock<QMutex> callLock(m_callMutex, std::adopt_lock);

    // The inner locker is released before the reset below, which may destroy the Pending together
    // with its mutex.
    if (m_stalled) {
        const QMutexLocker stalledLocker(&m_stalled->mutex);
        if (!m_stalled->done) {
            KeyringReply busy;
            busy.status = KeyringReply::Status::Busy;
            return busy;
        }
    }
    m_stalled.reset();
    KeyringReply none;
    none.status = KeyringReply::Status::NoKeyring;
    if (!m_client) {
        return none;
    }

    auto pending = std::make_shared<Pending>();
    // Everything is captured by value or shared pointer, since this work may run after call() has
    // returned and even after the KeyringCaller is gone.
    const bool posted = postToKeyringThread([client = m_client, operation, pending] {
        operation(*client, [pending](KeyringReply reply) {
            const QMutexLocker pendingLocker(&pending->mutex);
            // The first reply stands. One that comes after a timeout still finds done false: it is
            // stored with nobody waiting, and setting done ends the Busy answers.
            if (pending->done) {
                wipeBytes(reply.data);
                return;
            }
            pending->reply = std::move(reply);
            pending->done = true;
            pending->doneCondition.wakeAll();
        });
    });
    if (!posted) {
        return none;
    }

    QMutexLocker pendingLocker(&pending->mutex);
    // The loop guards against wake-ups without a reply, and is skipped when the reply came before
    // the lock was taken.
    while (!pending->done) {
        if (!pending->doneCondition.wait(&pending->mutex, deadline)) {
            break;
        }
    }
    // Checked again because a reply may land just as the wait runs out; it then still counts.
    if (!pending->done) {
        m_stalled = pending;
        return timedOut;
    }
    KeyringReply reply = std::move(pending->reply);
    pending->reply = {};
    return reply;
}

KeyringReply KeyringCaller::read(const QString& key, QDeadlineTimer deadline)
{
    return call([key](KeyringClient& client, KeyringClient::Done done) { client.read(key, std::move(done)); },
                deadline);
}

KeyringReply KeyringCaller::write(const QString& key, const QByteArray& data, QDeadlineTimer deadline)
{
    // The operation keeps its own copy until it has run; the client copies what it sends.
    auto copy = std::make_shared<QByteArray>(secretCopy(data));
    // The lambda is copied on its way to the keyring thread; through the shared pointer all its
    // copies refer to one array, so a single wipe there clears it.
    return call(
        [key, copy](KeyringClient& client, KeyringClient::Done done) {
            client.write(key, *copy, std::move(done));
            wipeBytes(*copy);
        },
        deadline);
}

KeyringReply KeyringCaller::remove(const QString& key, QDeadlineTimer deadline)
{
    return call([key](KeyringClient& client, KeyringClient::Done done) { client.remove(key, std::move(done)); },
                deadline);
}
