/*
 * Keeps passwords and other secrets in the desktop keyring by talking to the Secret Service over
 * the D-Bus session bus. Each read, write or removal gets a SecretServiceOperation of its own,
 * which opens a session when none is known, searches for the entry and then branches by kind,
 * every step starting from the reply to the one before. Wherever the service hands back a prompt,
 * the chain pauses until the prompt's Completed signal. Operations of one client share its
 * Session, so later ones skip OpenSession until an error clears the path. Whichever way a chain
 * ends, it goes through finish(), which gives the one answer and schedules the operation's
 * deletion.
 */
#include "platform/secret_service_client.h"

#include "platform/secrets.h"
#include "platform/session_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <mutex>

namespace {

// The same bus name is used for the method calls, the Completed signal and the service watcher, so
// all three concern the same service.
const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The path a service gives where no prompt is needed.
const QString kNoPrompt = QStringLiteral("/");
// A method call that gets no reply at all within this time has met a service that does not answer. The wait for a
// person's answer to a prompt is not a method call and has no such bound.
constexpr int kCallTimeoutMs = 10000;

using Attributes = QMap<QString, QString>;

} // namespace

// The Secret Service's secret: (session, parameters, value, content type), "(oayays)" on the bus.
struct SecretValue
{
    // The order of the fields on the bus is fixed by the two operators below, not by this
    // declaration; both must name them in the same order.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
// Lets a SecretValue travel inside a QVariant, which is how call() takes its arguments. The bus
// also needs the run-time registration made in the client's constructor.
Q_DECLARE_METATYPE(SecretValue)

QDBusArgument& operator<<(QDBusArgument& argument, const SecretValue& secret)
{
    // beginStructure and endStructure make the four fields one D-Bus struct; without them they
    // would be written as four separate arguments and the signature would no longer match.
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretValue& secret)
{
    // Reads in exactly the order the other operator writes: QDBusArgument is a forward-only
    // stream, so a swapped field would be read with the wrong type.
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// Shared between the client and its operations through a shared_ptr, so an operation that outlives
// the client can still read and clear the path.
struct SecretServiceClient::Session
{
    QString path; // empty until opened
};

// One read, write or removal: a chain of method calls, with prompts where the service asks for them. Lives on the
// keyring thread and deletes itself once it has answered.
class SecretServiceOperation : public QObject
{
    Q_OBJECT
public:
    using Next = std::function<void(const QDBusMessage& reply)>;
    using AfterPrompt = std::function<void(const QDBusVariant& result)>;

    SecretServiceOperation(QString service, QString key, std::shared_ptr<SecretServiceClient::Session> session,
                           KeyringClient::Done done, KeyringClient::PromptListener listener, bool askPerson)
        : m_bus(QDBusConnection::sessionBus()), m_service(std::move(service)), m_key(std::move(key)),
          m_session(std::move(session)), m_done(std::move(done)), m_listener(std::move(listener)),
          m_askPerson(askPerson)
    {
    }

    // An operation destroyed before it answered, for example while a call is still pending,
    // reports Failed here, so that whoever waits for Done is not left waiting.
    ~SecretServiceOperation() override
    {
        wipeBytes(m_data);
        if (!m_answered) {
            finish(KeyringReply{KeyringReply::Status::Failed, {}, QStringLiteral("The keyring call was abandoned")});
        }
    }

    enum class Kind { Read, Write, Remove };

    // Called once, after the constructor. It may answer before it returns, when the bus is not
    // connected; the object is still valid then, because finish() only schedules the deletion.
    void run(Kind kind, const QByteArray& data = {})
    {
        m_kind = kind;
        // The data is held for the whole chain: a write needs it only after the session, the
        // search and perhaps a prompt, long after the caller's call has returned.
        m_data = secretCopy(data);
        if (!m_bus.isConnected()) {
            finish(KeyringReply{KeyringReply::Status::NoKeyring, {}, m_bus.lastError().message()});
            return;
        }
        openSession([this] { search(); });
    }

    // Asks the service to close the open prompt and does not end the operation itself: the answer
    // comes from the Completed signal that follows, as Dismissed. With no prompt open it does
    // nothing, so a chain that is between two method calls runs on.
    void dismiss()
    {
        if (m_promptPath.isEmpty()) {
            return;
        }
        QDBusMessage message =
            QDBusMessage::createMethodCall(kSecretsName, m_promptPath, kPromptInterface, QStringLiteral("Dismiss"));
        m_bus.asyncCall(message, kCallTimeoutMs);
    }

private Q_SLOTS:
    // Receives Completed, whose arguments are a dismissed flag and a result variant. The result
    // matters only to createDefaultCollection(), which finds the new collection's path in it.
    void onPromptCompleted(const QDBusMessage& message)
    {
        // A signal that arrives after the prompt was closed, or from another prompt's path, must
        // not move the chain on.
        if (m_promptPath.isEmpty() || message.path() != m_promptPath) {
            return;
        }
        // Closed before the chain goes on, because the next step may open a second prompt, and
        // closing afterwards would then close that one.
        closePrompt();
        const QList<QVariant> arguments = message.arguments();
        // A signal without arguments counts as dismissed, so a malformed answer is not taken for
        // the person's consent.
        const bool dismissed = arguments.isEmpty() || arguments.first().toBool();
        if (dismissed) {
            finish(KeyringReply{KeyringReply::Status::Dismissed,
                                {},
                                QStringLiteral("The keyring's prompt was "
                                               "cancelled")});
            return;
        }
        const QDBusVariant result =
            arguments.size() > 1 ? arguments.at(1).value<QDBusVariant>() : QDBusVariant(QVariant());
        // Moved out and cleared before it runs: the step may reach prompt() again, which stores a
        // new continuation in the same field.
        AfterPrompt next = std::move(m_afterPrompt);
        m_afterPrompt = {};
        if (next) {
            next(result);
        }
    }

private:
    // The single exit of every chain. Only the first call answers; a later one, such as a reply
    // arriving between the answer and the deletion, just has its data wiped.
    void finish(KeyringReply reply)
    {
        if (m_answered) {
            wipeBytes(reply.data);
            return;
        }
        // Set before any callback runs, so that a finish() reached again from the listener or from
        // Done cannot answer twice.
        m_answered = true;
        closePrompt();
        KeyringClient::Done done = std::move(m_done);
        m_done = {};
        if (done) {
            done(std::move(reply));
        }
        // Deferred, since finish() is usually called from inside a lambda or slot of this very
        // object, which must stay alive until that returns.
        deleteLater();
    }

    // Sorts a bus error into what the caller can act on: no keyring there, no answer in time, or a
    // refusal. The text falls back to the error's name when the message is empty.
    void fail(const QDBusError& error)
    {
        KeyringReply reply;
        switch (error.type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
            reply.status = KeyringReply::Status::NoKeyring;
            break;
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            reply.status = KeyringReply::Status::TimedOut;
            break;
        default:
            // Spawn errors have several names and are matched by prefix:
            // "org.freedesktop.DBus.Error.Spawn.ServiceNotFound" gives NoKeyring, as the service
            // could not be started, while "org.freedesktop.Secret.Error.IsLocked" gives Failed.
            reply.status = error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn"))
                               ? KeyringReply::Status::NoKeyring
                               : KeyringReply::Status::Failed;
            break;
        }
        reply.error = error.message().isEmpty() ? error.name() : error.message();
        m_session->path.clear(); // a service that failed may have restarted: the next operation opens a new session
        finish(std::move(reply));
    }

    // Sends one method call without blocking and runs next with the reply. Next sees successful
    // replies only, as an error goes to fail() and ends the chain; it must still check the number
    // of arguments.
    void call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
              Next next)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kSecretsName, path, interface, method);
        message.setArguments(arguments);
        // The watcher is a child of the operation and the operation is the connection's context,
        // so no reply is delivered to a deleted operation.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, next = std::move(next)] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() == QDBusMessage::ErrorMessage) {
                fail(QDBusError(reply));
                return;
            }
            next(reply);
        });
    }

    // Shows the service's prompt and waits for the person's answer; a dismissed prompt ends the operation.
    void prompt(const QString& path, AfterPrompt next)
    {
        // Connected before Prompt is called: a service may complete the prompt at once, and a
        // signal sent before the connection existed would be lost. The slot takes the whole
        // QDBusMessage because it compares the sender's path.
        if (!m_bus.connect(kSecretsName, path, kPromptInterface, QStringLiteral("Completed"), this,
                           SLOT(onPromptCompleted(QDBusMessage)))) {
            fail(m_bus.lastError());
            return;
        }
        m_promptPath = path;
        m_afterPrompt = std::move(next);
        // A service that goes away while its prompt is open would never send Completed: the wait ends with it.
        auto* watcher = new QDBusServiceWatcher(
            kSecretsName, m_bus, QDBusServiceWatcher::WatchForUnregistration | QDBusServiceWatcher::WatchForOwnerChange,
            this);
        // The watcher lives as long as the operation, so it may outlast its prompt; comparing the
        // captured path keeps it from ending a later step. If both signals report the same loss,
        // the first clears m_promptPath and the second finds no match.
        const auto serviceGone = [this, path] {
            if (m_promptPath == path) {
                finish(KeyringReply{KeyringReply::Status::NoKeyring,
                                    {},
                                    QStringLiteral("The keyring service stopped while its prompt was open")});
            }
        };
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, serviceGone);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, serviceGone);
        // No parent window to name: the keyring shows its prompt as a window of its own.
        call(path, kPromptInterface, QStringLiteral("Prompt"), {QString()}, [this](const QDBusMessage&) {
            // The listener hears of the prompt only once the service has accepted the call. If
            // Completed was handled before this reply, the path is already empty and no prompt is
            // announced that has gone.
            if (!m_promptPath.isEmpty() && !m_promptShown) {
                m_promptShown = true;
                if (m_listener) {
                    m_listener(true);
                }
            }
        });
    }

    // May be called at any time and more than once; an empty m_promptPath makes it a no-op. The
    // arguments of disconnect must equal those of the connect in prompt(), or the signal would
    // stay connected.
    void closePrompt()
    {
        if (m_promptPath.isEmpty()) {
            return;
        }
        m_bus.disconnect(kSecretsName, m_promptPath, kPromptInterface, QStringLiteral("Completed"), this,
                         SLOT(onPromptCompleted(QDBusMessage)));
        m_promptPath.clear();
        // The listener gets false only after it got true, so its calls come in pairs even when the
        // Prompt call itself failed. The path is cleared first, so a dismiss() made from the
        // listener does nothing.
        if (m_promptShown) {
            m_promptShown = false;
            if (m_listener) {
                m_listener(false);
            }
        }
    }

    // Runs next with prompt's result when there is a prompt to show, or at once with an empty result.
    void thenPrompt(const QString& promptPath, AfterPrompt next)
    {
        if (promptPath.isEmpty() || promptPath == kNoPrompt) {
            next(QDBusVariant(QVariant()));
            return;
        }
        // An operation that may not disturb the person ends here with Failed; the service's prompt
        // is never shown.
        if (!m_askPerson) {
            finish(KeyringReply{KeyringReply::Status::Failed,
                                {},
                                QStringLiteral("The desktop keyring is locked; it asks for its password at the next "
                                               "use")});
            return;
        }
        prompt(promptPath, std::move(next));
    }

    // Must come before any step that sends or fetches a secret, since both name the session's
    // path. A path already known runs next at once, without a call.
    void openSession(std::function<void()> next)
    {
        if (!m_session->path.isEmpty()) {
            next();
            return;
        }
        // "plain" means that secrets cross the bus without a further layer of encryption; this
        // algorithm has no input, hence the empty string. The reply holds the algorithm's output,
        // then the session path, which is why index 1 is read.
        call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))},
             [this, next = std::move(next)](const QDBusMessage& reply) {
                 const QList<QVariant> arguments = reply.arguments();
                 if (arguments.size() < 2) {
                     finish(KeyringReply{KeyringReply::Status::Failed, {}, QStringLiteral("No session was opened")});
                     return;
                 }
                 m_session->path = arguments.at(1).value<QDBusObjectPath>().path();
                 next();
             });
    }

    // Used both to search and to create, so a stored entry is found again. Changing any name or
    // value here would make existing entries unfindable.
    Attributes attributes() const
    {
        return {{QStringLiteral("user"), m_key},
                {QStringLiteral("server"), m_service},
                {QStringLiteral("type"), QStringLiteral("base64")}};
    }

    void search()
    {
        Attributes wanted = attributes();
        call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"), {QVariant::fromValue(wanted)},
             [this](const QDBusMessage& reply) {
                 const QList<QVariant> arguments = reply.arguments();
                 // Object path arrays arrive as undecoded QDBusArgument values, so they need
                 // qdbus_cast, whereas single paths elsewhere can be taken with value(). A missing
                 // argument reads as an empty list.
                 const auto paths = [&arguments](int index) {
                     return index < arguments.size() ? qdbus_cast<QList<QDBusObjectPath>>(arguments.at(index))
                                                     : QList<QDBusObjectPath>();
                 };
                 const QList<QDBusObjectPath> unlocked = paths(0);
                 const QList<QDBusObjectPath> locked = paths(1);
                 // An unlocked match is preferred, as it needs no prompt. Only the first match is
                 // used when several entries carry the same attributes.
                 if (!unlocked.isEmpty()) {
                     found(unlocked.first().path());
                 } else if (!locked.isEmpty()) {
                     unlock(locked.first().path(), [this](const QString& item) { found(item); });
                 } else {
                     notFound();
                 }
             });
    }

    // Unlocks one object (an item or a collection), with the keyring's prompt when it wants one.
    void unlock(const QString& path, std::function<void(const QString&)> next)
    {
        // Unlock replies with the objects unlocked at once and a prompt path, "/" when none is
        // needed. Next receives the path that was asked for, not one taken from the reply.
        call(kServicePath, kServiceInterface, QStringLiteral("Unlock"),
             {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(path)})},
             [this, path, next = std::move(next)](const QDBusMessage& reply) {
                 const QList<QVariant> arguments = reply.arguments();
                 const QString promptPath =
                     arguments.size() > 1 ? arguments.at(1).value<QDBusObjectPath>().path() : QString();
                 thenPrompt(promptPath, [path, next](const QDBusVariant&) { next(path); });
             });
    }

    void found(const QString& item)
    {
        switch (m_kind) {
        case Kind::Read:
            readSecret(item);
            return;
        case Kind::Write:
            // Replaces the secret of the existing item, which keeps its label and attributes.
            // SetSecret returns no prompt, so the reply itself is the success.
            call(item, kItemInterface, QStringLiteral("SetSecret"), {QVariant::fromValue(secret())},
                 [this](const QDBusMessage&) {
                     finish(KeyringReply{KeyringReply::Status::Ok, {}, {}});
                 });
            return;
        case Kind::Remove:
            call(item, kItemInterface, QStringLiteral("Delete"), {}, [this](const QDBusMessage& reply) {
                // Delete may hand back a prompt; Ok is answered only after it completes, since the
                // item still exists until then.
                const QList<QVariant> arguments = reply.arguments();
                const QString promptPath =
                    arguments.isEmpty() ? QString() : arguments.first().value<QDBusObjectPath>().path();
                thenPrompt(promptPath, [this](const QDBusVariant&) {
                    finish(KeyringReply{KeyringReply::Status::Ok, {}, {}});
                });
            });
            return;
        }
    }

    void notFound()
    {
        // A read or removal of a missing entry is an answer of its own, NotFound, not a failure.
        // Only a write goes on to create something.
        if (m_kind != Kind::Write) {
            finish(KeyringReply{KeyringReply::Status::NotFound, {}, {}});
            return;
        }
        // A new entry goes into the default keyring, which may first have to be created or unlocked: the two
        // prompts a person sees on a desktop whose keyring has not been set up or was left locked.
        call(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")},
             [this](const QDBusMessage& reply) {
                 const QList<QVariant> arguments = reply.arguments();
                 const QString collection =
                     arguments.isEmpty() ? QString() : arguments.first().value<QDBusObjectPath>().path();
                 // The service gives "/" when no collection has the alias "default".
                 if (collection.isEmpty() || collection == kNoPrompt) {
                     createDefaultCollection();
                 } else {
                     unlockIfLocked(collection);
                 }
             });
    }

    void createDefaultCollection()
    {
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring")}};
        // Passing the alias "default" makes the new collection the one that ReadAlias finds at the
        // next write.
        call(kServicePath, kServiceInterface, QStringLiteral("CreateCollection"),
             {properties, QStringLiteral("default")}, [this](const QDBusMessage& reply) {
                 const QList<QVariant> arguments = reply.arguments();
                 const QString collection =
                     arguments.isEmpty() ? QString() : arguments.first().value<QDBusObjectPath>().path();
                 const QString promptPath =
                     arguments.size() > 1 ? arguments.at(1).value<QDBusObjectPath>().path() : QString();
                 // Either the collection exists at once, or its path is "/" and a prompt creates
                 // it; in that case the path comes only with the prompt's result, as an object
                 // path inside the variant.
                 if (!collection.isEmpty() && collection != kNoPrompt) {
                     createItem(collection);
                     return;
                 }
                 thenPrompt(promptPath, [this](const QDBusVariant& result) {
                     const QString created = result.variant().value<QDBusObjectPath>().path();
                     if (created.isEmpty() || created == kNoPrompt) {
                         finish(KeyringReply{
                             KeyringReply::Status::Failed, {}, QStringLiteral("The keyring created no collection")});
                         return;
                     }
                     createItem(created);
                 });
             });
    }

    void unlockIfLocked(const QString& collection)
    {
        // Get wraps the property in a variant, hence the two steps to the boolean. An empty reply
        // counts as unlocked, and CreateItem then reports whatever is wrong.
        call(collection, kPropertiesInterface, QStringLiteral("Get"), {kCollectionInterface, QStringLiteral("Locked")},
             [this, collection](const QDBusMessage& reply) {
                 const QList<QVariant> arguments = reply.arguments();
                 const bool locked = !arguments.isEmpty() && arguments.first().value<QDBusVariant>().variant().toBool();
                 if (!locked) {
                     createItem(collection);
                     return;
                 }
                 unlock(collection, [this](const QString& unlocked) { createItem(unlocked); });
             });
    }

    void createItem(const QString& collection)
    {
        // Both values go into the label in one pass, so a key that itself contains "%2" stays as
        // it is. The attributes are wrapped as the registered Attributes type to go out as a map
        // of strings to strings; a QVariantMap would be sent as a map of variants.
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Item.Label"),
             QStringLiteral("Password for '%1' on '%2'").arg(m_key, m_service)},
            {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes())}};
        // The last argument, true, asks the service to replace an item with the same attributes,
        // which covers an entry added since the search found none.
        call(collection, kCollectionInterface, QStringLiteral("CreateItem"),
             {properties, QVariant::fromValue(secret()), true}, [this](const QDBusMessage& reply) {
                 const QList<QVariant> arguments = reply.arguments();
                 const QString promptPath =
                     arguments.size() > 1 ? arguments.at(1).value<QDBusObjectPath>().path() : QString();
                 thenPrompt(promptPath, [this](const QDBusVariant&) {
                     finish(KeyringReply{KeyringReply::Status::Ok, {}, {}});
                 });
             });
    }

    void readSecret(const QString& item)
    {
        call(item, kItemInterface, QStringLiteral("GetSecret"), {QVariant::fromValue(QDBusObjectPath(m_session->path))},
             [this](const QDBusMessage& reply) {
                 const QList<QVariant> arguments = reply.arguments();
                 if (arguments.isEmpty()) {
                     finish(KeyringReply{KeyringReply::Status::Failed, {}, QStringLiteral("No secret came back")});
                     return;
                 }
                 SecretValue value = qdbus_cast<SecretValue>(arguments.first());
                 // Decoded before the encoded bytes are wiped, as the answer is made from them.
                 // The entry holds base64 text: "cGFzcw==" comes back as the four bytes "pass".
                 KeyringReply answer{KeyringReply::Status::Ok, QByteArray::fromBase64(value.value), {}};
                 wipeBytes(value.value);
                 finish(std::move(answer));
             });
    }

    // Built at the moment of sending, since the session path is known only after openSession().
    // Base64 lets arbitrary bytes be stored as "text/plain".
    SecretValue secret() const
    {
        return SecretValue{QDBusObjectPath(m_session->path), {}, m_data.toBase64(), QStringLiteral("text/plain")};
    }

    QDBusConnection m_bus;
    QString m_service;
    QString m_key;
    std::shared_ptr<SecretServiceClient::Session> m_session;
    KeyringClient::Done m_done;
    KeyringClient::PromptListener m_listener;
    Kind m_kind = Kind::Read;
    QByteArray m_data;
    // Non-empty exactly while a prompt is awaited; dismiss(), the signal slot and the service
    // watchers all decide by it.
    QString m_promptPath;
    bool m_promptShown = false;
    AfterPrompt m_afterPrompt;
    bool m_answered = false;
    bool m_askPerson = true;
};

SecretServiceClient::SecretServiceClient(QString service, bool askPerson)
    : m_service(std::move(service)), m_askPerson(askPerson), m_session(std::make_shared<Session>())
{
    // Registration is process-wide and needed once, however many clients are made. It has to
    // precede the first operation, because QtDBus cannot marshal a SecretValue or Attributes
    // argument of an unregistered type.
    static std::once_flag registered;
    std::call_once(registered, [] {
        qDBusRegisterMetaType<SecretValue>();
        qDBusRegisterMetaType<Attributes>();
    });
}

// An operation still running ends on the keyring thread by itself; it holds nothing of the client's but the session.
SecretServiceClient::~SecretServiceClient() = default;

// An earlier operation still runs to its own answer, but from here on dismissPrompt() reaches only
// the new one.
void SecretServiceClient::start(SecretServiceOperation* operation)
{
    m_current = operation;
}

void SecretServiceClient::read(const QString& key, Done done)
{
    // Checked before the operation is made, because its constructor already connects to the
    // session bus. In this case done is called before read() returns.
    if (const QString reason = SessionBus::unreachableReason(); !reason.isEmpty()) {
        done(KeyringReply{KeyringReply::Status::NoKeyring, {}, reason});
        return;
    }
    auto* operation =
        new SecretServiceOperation(m_service, key, m_session, std::move(done), promptListener(), m_askPerson);
    // Recorded before run(), so that the operation can be dismissed from its first step on.
    start(operation);
    operation->run(SecretServiceOperation::Kind::Read);
}

void SecretServiceClient::write(const QString& key, const QByteArray& data, Done done)
{
    if (const QString reason = SessionBus::unreachableReason(); !reason.isEmpty()) {
        done(KeyringReply{KeyringReply::Status::NoKeyring, {}, reason});
        return;
    }
    auto* operation =
        new SecretServiceOperation(m_service, key, m_session, std::move(done), promptListener(), m_askPerson);
    start(operation);
    // The data is copied inside run(), so the caller's bytes need not outlast this call.
    operation->run(SecretServiceOperation::Kind::Write, data);
}

void SecretServiceClient::remove(const QString& key, Done done)
{
    if (const QString reason = SessionBus::unreachableReason(); !reason.isEmpty()) {
        done(KeyringReply{KeyringReply::Status::NoKeyring, {}, reason});
        return;
    }
    auto* operation =
        new SecretServiceOperation(m_service, key, m_session, std::move(done), promptListener(), m_askPerson);
    start(operation);
    operation->run(SecretServiceOperation::Kind::Remove);
}

// Has an effect only while the latest operation has a prompt open; the caller then hears Dismissed
// through that operation's Done.
void SecretServiceClient::dismissPrompt()
{
    if (m_current) {
        m_current->dismiss();
    }
}

#include "secret_service_client.moc"
