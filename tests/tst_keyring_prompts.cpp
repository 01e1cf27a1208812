// The secure store against a keyring that asks the person: gnome-keyring with no keyring created yet, or with its
// keyring locked, and its real prompter (gcr-prompter) on a virtual display. The prompts are answered (a password
// typed, Enter), cancelled (Escape) or left open, with xdotool, exactly as a person at the desktop would, both before
// and after the store has moved into the keyring. CTest runs this program through scripts/with-prompting-keyring.sh;
// without it (QUARVEL_TEST_PROMPTER unset) every case is skipped.

#include "crypto/future_errors.h"
#include "platform/desktop_secure_store.h"
#include "platform/keyring_client.h"
#include "platform/secret_service_client.h"
#include "test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtConcurrent>

namespace {

const bool kPrompterRun = qEnvironmentVariableIsSet("QUARVEL_TEST_PROMPTER");
// The keyring's own password, chosen in its first prompt.
const QString kKeyringPassword = QStringLiteral("quarvel-prompt-password");
// The prompter and the keyring on a loaded two-core machine.
constexpr int kWindowWaitMs = 30000;
// The "left open" cases give the keyring a deadline of their own, and leave its prompt open for twice as long: a
// prompt is waited for beyond the deadline for a keyring that does not answer.
constexpr int kLeftOpenDeadlineMs = 1000;
// The deadline of the cases where the keyring does answer: generous, so that a daemon slow to start on a loaded
// machine is not taken for one that never answers (that case has tests of its own).
constexpr int kAnswerDeadlineMs = 20000;
constexpr int kLeftOpenMs = 2 * kLeftOpenDeadlineMs;

using Entries = QMap<QString, QString>;

QString xdotool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The prompter's window, once it is shown; empty when none came.
QString waitForPromptWindow(int timeoutMs = kWindowWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--class"), QStringLiteral("gcr-prompter")});
        if (!found.isEmpty()) {
            return found.split(QLatin1Char('\n')).constLast();
        }
        QTest::qWait(100);
    }
    return {};
}

bool promptWindowShown()
{
    return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                     QStringLiteral("gcr-prompter")})
                .isEmpty();
}

// What the person reads: the window's title.
QString windowTitle(const QString& window)
{
    return xdotool({QStringLiteral("getwindowname"), window});
}

void focus(const QString& window)
{
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    QTest::qWait(300); // the prompter's entry takes the focus once its window has it
}

void typeText(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void key(const QString& name)
{
    xdotool({QStringLiteral("key"), name});
}

// The new-keyring prompt has two fields (the password and its confirmation); the unlock prompt has one.
void answer(const QString& window, bool confirm)
{
    focus(window);
    typeText(kKeyringPassword);
    if (confirm) {
        key(QStringLiteral("Tab"));
        typeText(kKeyringPassword);
    }
    key(QStringLiteral("Return"));
}

void cancel(const QString& window)
{
    focus(window);
    key(QStringLiteral("Escape"));
}

template <typename T> bool waitFinished(const QFuture<T>& future, int timeoutMs = kWindowWaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!future.isFinished() && clock.elapsed() < timeoutMs) {
        QTest::qWait(50);
    }
    return future.isFinished();
}

bool windowGone(int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (promptWindowShown()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

// Locks the default keyring, as a desktop does at log-out or after automatic log-in leaves it locked.
bool lockDefaultKeyring()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage alias = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias.setArguments({QStringLiteral("default")});
    const QDBusMessage found = bus.call(alias);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty()) {
        return false;
    }
    const QDBusObjectPath collection = found.arguments().first().value<QDBusObjectPath>();
    QDBusMessage lock = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock.setArguments({QVariant::fromValue(QList<QDBusObjectPath>{collection})});
    return bus.call(lock).type() == QDBusMessage::ReplyMessage;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putFile(const QString& path, const Entries& entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(SecureStoreDocument::serialize(entries));
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

DesktopSecureStore::ClientFactory real(const QString& service)
{
    return [service] { return std::make_unique<SecretServiceClient>(service); };
}

const Entries kFileEntries{{QStringLiteral("app_lock_pin_hash"), QStringLiteral("v2$600000$c2FsdA==$aGFzaA==")},
                           {QStringLiteral("bf_attempts_0b6f1d2e"), QStringLiteral("2")}};

// What happened to one store operation, for the table in the test's output.
void note(const char* row, const QString& seen, const DesktopSecureStore& store)
{
    const char* where = QFileInfo::exists(store.markerPath()) ? "keyring"
                        : QFileInfo::exists(store.filePath()) ? "the 0600 file"
                                                              : "nowhere";
    qInfo("ROW | %s | %s | %s", row, qPrintable(seen), where);
}

} // namespace

class TestKeyringPrompts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void noKeyringYetPromptCancelled();
    void noKeyringYetPromptLeftOpen();
    void noKeyringYetPromptAnswered();
    void lockedBeforeTheMovePromptCancelled();
    void lockedBeforeTheMovePromptAnswered();
    void lockedAfterTheMovePromptCancelled();
    void reportOnALockedKeyringShowsNoPrompt();
    void lockedAfterTheMovePromptLeftOpen();
    void lockedAfterTheMovePromptAnswered();

private:
    QString storePath(const char* name) const { return m_dir.filePath(QLatin1String(name) + "/secure_store.json"); }

    QTemporaryDir m_dir;
    // One store moved into the keyring, shared by the cases after the move.
    QString m_movedPath;
    QString m_movedService;
};

void TestKeyringPrompts::init()
{
    if (!kPrompterRun) {
        QSKIP("needs the prompting keyring (scripts/with-prompting-keyring.sh runs it)");
    }
    QVERIFY(m_dir.isValid());
}

void TestKeyringPrompts::noKeyringYetPromptCancelled()
{
    const QString path = storePath("cancelled");
    putFile(path, kFileEntries);
    DesktopSecureStore store(path, real(QStringLiteral("quarvel-cancelled")), kAnswerDeadlineMs);
    // Reading never asks the keyring anything: no prompt, and the store stays in the file.
    QCOMPARE(store.readAll(), kFileEntries);
    QVERIFY(!promptWindowShown());

    QFuture<void> write = QtConcurrent::run([&store] { store.write(QStringLiteral("k"), QStringLiteral("1")); });
    const QString window = waitForPromptWindow();
    QVERIFY2(!window.isEmpty(), "no prompt was shown");
    const QString title = windowTitle(window);
    cancel(window);
    QVERIFY(waitFinished(write));
    FutureErrors::takeResult(write); // rethrows a failure of the write

    // The flow goes on with the file, which says why.
    Entries expected = kFileEntries;
    expected.insert(QStringLiteral("k"), QStringLiteral("1"));
    QCOMPARE(SecureStoreDocument::parse(fileBytes(path)), expected);
    QVERIFY(!QFileInfo::exists(store.markerPath()));
    const DesktopSecureStore::Status status = store.lastStatus();
    QCOMPARE(status.backend, DesktopSecureStore::Backend::File);
    QCOMPARE(status.reason, DesktopSecureStore::Reason::Dismissed);
    // Later writes of the run keep to the file without asking again.
    store.write(QStringLiteral("k"), QStringLiteral("2"));
    QVERIFY(!promptWindowShown());
    note("not created, prompt cancelled", QStringLiteral("prompt \"%1\", cancelled; then nothing").arg(title), store);
}

void TestKeyringPrompts::noKeyringYetPromptLeftOpen()
{
    const QString path = storePath("left-open");
    DesktopSecureStore store(path, real(QStringLiteral("quarvel-left-open")), kLeftOpenDeadlineMs);
    QFuture<void> write = QtConcurrent::run([&store] { store.write(QStringLiteral("k"), QStringLiteral("1")); });
    const QString window = waitForPromptWindow();
    QVERIFY2(!window.isEmpty(), "no prompt was shown");
    QVERIFY(KeyringCaller::anyPromptOpen());

    // Well past the deadline for a keyring that does not answer, the store still waits for the person.
    QTest::qWait(kLeftOpenMs);
    QVERIFY(!write.isFinished());
    QVERIFY(promptWindowShown());
    QVERIFY(KeyringCaller::anyPromptOpen());

    // Cancel in Quarvel's waiting state closes the keyring's prompt, and the flow goes on with the file.
    KeyringCaller::dismissOpenPrompts();
    QVERIFY(waitFinished(write));
    FutureErrors::takeResult(write);
    QVERIFY(windowGone());
    QVERIFY(!KeyringCaller::anyPromptOpen());
    QCOMPARE(store.lastStatus().reason, DesktopSecureStore::Reason::Dismissed);
    QCOMPARE(SecureStoreDocument::parse(fileBytes(path)), (Entries{{QStringLiteral("k"), QStringLiteral("1")}}));
    note("not created, prompt left open",
         QStringLiteral("prompt open %1 s (twice the deadline) with the store waiting; Quarvel's Cancel closed it")
             .arg(kLeftOpenMs / 1000),
         store);
}

void TestKeyringPrompts::noKeyringYetPromptAnswered()
{
    m_movedPath = storePath("answered");
    m_movedService = QStringLiteral("quarvel-answered");
    putFile(m_movedPath, kFileEntries);
    DesktopSecureStore store(m_movedPath, real(m_movedService), kAnswerDeadlineMs);
    QFuture<void> write = QtConcurrent::run([&store] { store.write(QStringLiteral("k"), QStringLiteral("1")); });
    const QString window = waitForPromptWindow();
    QVERIFY2(!window.isEmpty(), "no prompt was shown");
    const QString title = windowTitle(window);
    answer(window, true);
    QVERIFY(waitFinished(write));
    FutureErrors::takeResult(write);

    Entries expected = kFileEntries;
    expected.insert(QStringLiteral("k"), QStringLiteral("1"));
    QCOMPARE(store.lastStatus().backend, DesktopSecureStore::Backend::Keyring);
    QVERIFY(QFileInfo::exists(store.markerPath()));
    QVERIFY(!QFileInfo::exists(m_movedPath));
    QCOMPARE(store.readAll(), expected);
    // Another process (the next start) finds it in the keyring, without a prompt: the keyring is unlocked now.
    DesktopSecureStore next(m_movedPath, real(m_movedService), kAnswerDeadlineMs);
    QCOMPARE(next.readAll(), expected);
    QVERIFY(!promptWindowShown());
    note("not created, prompt answered", QStringLiteral("prompt \"%1\", answered; Quarvel went on").arg(title), store);
}

void TestKeyringPrompts::lockedBeforeTheMovePromptCancelled()
{
    QVERIFY(lockDefaultKeyring());
    const QString path = storePath("locked-cancelled");
    putFile(path, kFileEntries);
    DesktopSecureStore store(path, real(QStringLiteral("quarvel-locked-cancelled")), kAnswerDeadlineMs);
    QFuture<void> write = QtConcurrent::run([&store] { store.write(QStringLiteral("k"), QStringLiteral("1")); });
    const QString window = waitForPromptWindow();
    QVERIFY2(!window.isEmpty(), "no prompt was shown");
    const QString title = windowTitle(window);
    cancel(window);
    QVERIFY(waitFinished(write));
    FutureErrors::takeResult(write);
    QCOMPARE(store.lastStatus().backend, DesktopSecureStore::Backend::File);
    QCOMPARE(store.lastStatus().reason, DesktopSecureStore::Reason::Dismissed);
    Entries expected = kFileEntries;
    expected.insert(QStringLiteral("k"), QStringLiteral("1"));
    QCOMPARE(SecureStoreDocument::parse(fileBytes(path)), expected);
    note("locked, not moved, prompt cancelled", QStringLiteral("prompt \"%1\", cancelled").arg(title), store);
}

void TestKeyringPrompts::lockedBeforeTheMovePromptAnswered()
{
    QVERIFY(lockDefaultKeyring());
    const QString path = storePath("locked-answered");
    putFile(path, kFileEntries);
    DesktopSecureStore store(path, real(QStringLiteral("quarvel-locked-answered")), kAnswerDeadlineMs);
    QFuture<void> write = QtConcurrent::run([&store] { store.write(QStringLiteral("k"), QStringLiteral("1")); });
    const QString window = waitForPromptWindow();
    QVERIFY2(!window.isEmpty(), "no prompt was shown");
    const QString title = windowTitle(window);
    answer(window, false);
    QVERIFY(waitFinished(write));
    FutureErrors::takeResult(write);
    QCOMPARE(store.lastStatus().backend, DesktopSecureStore::Backend::Keyring);
    QVERIFY(!QFileInfo::exists(path));
    note("locked, not moved, prompt answered", QStringLiteral("prompt \"%1\", answered").arg(title), store);
}

void TestKeyringPrompts::lockedAfterTheMovePromptCancelled()
{
    QVERIFY(!m_movedPath.isEmpty());
    QVERIFY(lockDefaultKeyring());
    DesktopSecureStore store(m_movedPath, real(m_movedService), kAnswerDeadlineMs);
    QFuture<std::optional<QString>> read =
        QtConcurrent::run([&store] { return store.read(QStringLiteral("app_lock_pin_hash")); });
    const QString window = waitForPromptWindow();
    QVERIFY2(!window.isEmpty(), "no prompt was shown");
    const QString title = windowTitle(window);
    cancel(window);
    QVERIFY(waitFinished(read));
    try {
        FutureErrors::takeResult(read);
        QFAIL("a cancelled unlock gave an answer");
    } catch (const KeyringStoreError& e) {
        QCOMPARE(e.kind(), KeyringStoreError::Kind::Dismissed);
    }
    QCOMPARE(store.lastStatus().backend, DesktopSecureStore::Backend::Unavailable);
    QCOMPARE(store.lastStatus().reason, DesktopSecureStore::Reason::Dismissed);

    // A write asks again; cancelled too, it fails and writes nothing anywhere else.
    QFuture<void> write = QtConcurrent::run([&store] { store.write(QStringLiteral("k"), QStringLiteral("2")); });
    const QString again = waitForPromptWindow();
    QVERIFY2(!again.isEmpty(), "no prompt was shown");
    cancel(again);
    QVERIFY(waitFinished(write));
    QVERIFY_THROWS_EXCEPTION(KeyringStoreError, FutureErrors::takeResult(write));
    QVERIFY(!QFileInfo::exists(m_movedPath));
    note("locked, moved, prompt cancelled",
         QStringLiteral("prompt \"%1\", cancelled; the operation stops: unlock the keyring").arg(title), store);
}

// What `quarvel-cli paths` does: it says where the store lives, and a locked keyring is reported, not unlocked.
void TestKeyringPrompts::reportOnALockedKeyringShowsNoPrompt()
{
    QVERIFY(!m_movedPath.isEmpty());
    QVERIFY(lockDefaultKeyring());
    DesktopSecureStore store(m_movedPath, real(m_movedService), kAnswerDeadlineMs);
    const QString service = m_movedService;
    store.setReportClient([service] { return std::make_unique<SecretServiceClient>(service, false); });
    QFuture<DesktopSecureStore::Status> report = QtConcurrent::run([&store] { return store.status(); });
    QVERIFY(waitFinished(report, 10000));
    const DesktopSecureStore::Status status = report.result();
    QCOMPARE(status.backend, DesktopSecureStore::Backend::Unavailable);
    QVERIFY2(status.detail.contains(QStringLiteral("locked")), qPrintable(status.detail));
    QTest::qWait(500);
    QVERIFY(!promptWindowShown());
    QVERIFY(!QFileInfo::exists(m_movedPath));
}

void TestKeyringPrompts::lockedAfterTheMovePromptLeftOpen()
{
    QVERIFY(!m_movedPath.isEmpty());
    DesktopSecureStore store(m_movedPath, real(m_movedService), kLeftOpenDeadlineMs);
    QFuture<QMap<QString, QString>> read = QtConcurrent::run([&store] { return store.readAll(); });
    const QString window = waitForPromptWindow();
    QVERIFY2(!window.isEmpty(), "no prompt was shown");
    QTest::qWait(kLeftOpenMs);
    QVERIFY(!read.isFinished());
    QVERIFY(KeyringCaller::anyPromptOpen());
    // A second caller meanwhile waits behind the prompt too, instead of timing out as if the keyring were gone.
    QFuture<std::optional<QString>> second = QtConcurrent::run([&store] { return store.read(QStringLiteral("k")); });
    QTest::qWait(kLeftOpenMs);
    QVERIFY(!second.isFinished());

    KeyringCaller::dismissOpenPrompts();
    QVERIFY(waitFinished(read));
    QVERIFY_THROWS_EXCEPTION(KeyringStoreError, FutureErrors::takeResult(read));
    // The second caller asks in its turn and meets the keyring's prompt again (cancelled here), or, where the
    // keyring daemon went away after the dismissal (seen with gnome-keyring 42), an error: never a hang.
    QElapsedTimer clock;
    clock.start();
    while (!second.isFinished() && clock.elapsed() < kWindowWaitMs) {
        if (promptWindowShown()) {
            cancel(waitForPromptWindow());
        }
        QTest::qWait(100);
    }
    QVERIFY(second.isFinished());
    QVERIFY_THROWS_EXCEPTION(KeyringStoreError, FutureErrors::takeResult(second));
    QVERIFY(!QFileInfo::exists(m_movedPath));
    note("locked, moved, prompt left open",
         QStringLiteral("prompt open %1 s (twice the deadline) with the store waiting; Quarvel's Cancel closed it")
             .arg(kLeftOpenMs / 1000),
         store);
}

void TestKeyringPrompts::lockedAfterTheMovePromptAnswered()
{
    QVERIFY(!m_movedPath.isEmpty());
    QVERIFY(lockDefaultKeyring());
    DesktopSecureStore store(m_movedPath, real(m_movedService), kAnswerDeadlineMs);
    QFuture<void> write = QtConcurrent::run([&store] { store.write(QStringLiteral("k"), QStringLiteral("3")); });
    const QString window = waitForPromptWindow();
    QVERIFY2(!window.isEmpty(), "no prompt was shown");
    const QString title = windowTitle(window);
    answer(window, false);
    QVERIFY(waitFinished(write));
    FutureErrors::takeResult(write);
    QCOMPARE(store.read(QStringLiteral("k")), std::optional(QStringLiteral("3")));
    QCOMPARE(store.lastStatus().backend, DesktopSecureStore::Backend::Keyring);
    QVERIFY(!QFileInfo::exists(m_movedPath));
    note("locked, moved, prompt answered", QStringLiteral("prompt \"%1\", answered; Quarvel went on").arg(title),
         store);
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!TestSupport::prepareProcess(home)) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestKeyringPrompts tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_keyring_prompts.moc"
