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

namespace {

// The clients whose current operation waits on a prompt, so that the interface can dismiss them.
struct OpenPrompts
{
    QMutex mutex;
    QList<std::weak_ptr<KeyringClient>> clients;
    std::atomic<int> count{0};
    std::atomic<int> calls{0};
    std::function<void()> listener; // guarded by mutex
};

OpenPrompts& openPrompts()
{
    static OpenPrompts* const instance = new OpenPrompts; // outlives the keyring thread's last listener
    return *instance;
}

void tellActivity()
{
    OpenPrompts& open = openPrompts();
    std::function<void()> listener;
    {
        const QMutexLocker locker(&open.mutex);
        listener = open.listener;
    }
    if (listener) {
        listener();
    }
}

// Counts one call waiting on the keyring for as long as it lives.
class CallInFlight
{
public:
    CallInFlight()
    {
        openPrompts().calls.fetch_add(1);
        tellActivity();
    }
    ~CallInFlight()
    {
        openPrompts().calls.fetch_sub(1);
        tellActivity();
    }
    CallInFlight(const CallInFlight&) = delete;
    CallInFlight& operator=(const CallInFlight&) = delete;
};

// Tried in slices so that a prompt opening meanwhile is noticed.
constexpr int kLockSliceMs = 20;

} // namespace

// One call's meeting point between the keyring thread, which fills it, and the caller, which may have left.
struct KeyringCaller::Pending
{
    QMutex mutex;
    QWaitCondition doneCondition;
    bool done = false;
    bool prompting = false;   // the keyring shows a prompt for this call
    bool promptEnded = false; // a prompt has gone since the caller last looked: its deadline starts again
    KeyringReply reply;

    // Runs when the last holder lets go, so a secret that arrives after its caller gave up is
    // wiped too.
    ~Pending() { wipeBytes(reply.data); }
};

KeyringCaller::KeyringCaller(std::unique_ptr<KeyringClient> client, int restartMs)
    : m_client(std::move(client)), m_restartMs(restartMs)
{
}

KeyringCaller::~KeyringCaller() = default;

bool KeyringCaller::prompting() const
{
    return m_prompts->load() > 0;
}

bool KeyringCaller::anyPromptOpen()
{
    return openPrompts().count.load() > 0;
}

bool KeyringCaller::anyCallInFlight()
{
    return openPrompts().calls.load() > 0;
}

void KeyringCaller::setActivityListener(std::function<void()> listener)
{
    OpenPrompts& open = openPrompts();
    const QMutexLocker locker(&open.mutex);
    open.listener = std::move(listener);
}

void KeyringCaller::dismissOpenPrompts()
{
    postToKeyringThread([] {
        OpenPrompts& open = openPrompts();
        QList<std::shared_ptr<KeyringClient>> clients;
        {
            const QMutexLocker locker(&open.mutex);
            for (const std::weak_ptr<KeyringClient>& weak : std::as_const(open.clients)) {
                if (std::shared_ptr<KeyringClient> client = weak.lock()) {
                    clients.append(std::move(client));
                }
            }
        }
        for (const std::shared_ptr<KeyringClient>& client : clients) {
            client->dismissPrompt();
        }
    });
}

bool KeyringCaller::lockWaitingOnPrompts(QMutex& mutex, QDeadlineTimer& deadline) const
{
    bool waitedOnPrompt = false;
    for (;;) {
        const qint64 slice = std::clamp<qint64>(deadline.remainingTime(), 0, kLockSliceMs);
        if (mutex.tryLock(int(slice))) {
            if (waitedOnPrompt) {
                deadline = QDeadlineTimer(m_restartMs);
            }
            return true;
        }
        if (prompting()) {
            waitedOnPrompt = true;
            continue;
        }
        if (waitedOnPrompt) {
            // The prompt has just gone; whoever holds the lock finishes its call within a fresh deadline.
            deadline = QDeadlineTimer(m_restartMs);
            waitedOnPrompt = false;
            continue;
        }
        if (deadline.hasExpired()) {
            return false;
        }
    }
}

KeyringReply KeyringCaller::call(const Operation& operation, QDeadlineTimer& deadline)
{
    KeyringReply timedOut;
    timedOut.status = KeyringReply::Status::TimedOut;
    const CallInFlight inFlight;

    if (!lockWaitingOnPrompts(m_callMutex, deadline)) {
        return timedOut; // another thread's call took the time
    }
    const std::unique_lock<QMutex> callLock(m_callMutex, std::adopt_lock);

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
    const std::weak_ptr<KeyringClient> weakClient = m_client;
    auto listener = [pending, prompts = m_prompts, weakClient](bool open) {
        OpenPrompts& all = openPrompts();
        {
            const QMutexLocker pendingLocker(&pending->mutex);
            if (pending->prompting == open) {
                return;
            }
            pending->prompting = open;
            pending->promptEnded = !open;
            pending->doneCondition.wakeAll();
        }
        QMutexLocker allLocker(&all.mutex);
        if (open) {
            prompts->fetch_add(1);
            all.count.fetch_add(1);
            all.clients.append(weakClient);
        } else {
            prompts->fetch_sub(1);
            all.count.fetch_sub(1);
            for (qsizetype i = 0; i < all.clients.size(); ++i) {
                if (!all.clients.at(i).owner_before(weakClient) && !weakClient.owner_before(all.clients.at(i))) {
                    all.clients.removeAt(i);
                    break;
                }
            }
        }
        allLocker.unlock();
        tellActivity();
    };
    const bool posted = postToKeyringThread([client = m_client, operation, pending, listener] {
        client->setPromptListener(listener);
        operation(*client, [pending, listener](KeyringReply reply) {
            listener(false); // an operation that ends has no prompt left open
            const QMutexLocker pendingLocker(&pending->mutex);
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
    while (!pending->done) {
        if (pending->prompting) {
            // A question to the person: no deadline while it shows.
            pending->doneCondition.wait(&pending->mutex);
            continue;
        }
        if (pending->promptEnded) {
            pending->promptEnded = false;
            deadline = QDeadlineTimer(m_restartMs);
        }
        if (!pending->doneCondition.wait(&pending->mutex, deadline) && !pending->prompting && !pending->promptEnded) {
            break;
        }
    }
    if (!pending->done) {
        m_stalled = pending;
        return timedOut;
    }
    KeyringReply reply = std::move(pending->reply);
    pending->reply = {};
    return reply;
}

KeyringReply KeyringCaller::read(const QString& key, QDeadlineTimer& deadline)
{
    return call([key](KeyringClient& client, KeyringClient::Done done) { client.read(key, std::move(done)); },
                deadline);
}

KeyringReply KeyringCaller::write(const QString& key, const QByteArray& data, QDeadlineTimer& deadline)
{
    // The operation keeps its own copy until it has run; the client copies what it sends.
    auto copy = std::make_shared<QByteArray>(secretCopy(data));
    return call(
        [key, copy](KeyringClient& client, KeyringClient::Done done) {
            client.write(key, *copy, std::move(done));
            wipeBytes(*copy);
        },
        deadline);
}

KeyringReply KeyringCaller::remove(const QString& key, QDeadlineTimer& deadline)
{
    return call([key](KeyringClient& client, KeyringClient::Done done) { client.remove(key, std::move(done)); },
                deadline);
}
