// The waiting state of a keyring call: shown once a call has taken longer than 300 ms, naming the keyring; its
// Cancel closes a prompt the keyring shows, and the call ends as cancelled. The window stays responsive meanwhile.

#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "platform/keyring_client.h"
#include "test_support.h"
#include "widgets/app_button.h"
#include "widgets/keyring_wait_banner.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QtConcurrent>

namespace {

// A keyring whose reads wait on the test: optionally showing a prompt, answered when dismissed or released.
class HeldClient : public KeyringClient
{
public:
    // Held by shared_ptr because the KeyringCaller takes ownership of the client, while the test
    // still needs a way to answer the pending read. The mutex covers a read and an answer that
    // come from different threads.
    struct State
    {
        QMutex mutex;
        Done held;
        PromptListener listener;
        bool prompt = false;
    };

    explicit HeldClient(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Returns without calling done, so the call stays pending until answer() runs. There is one
    // slot: a second read before the answer would replace the first callback, which would then
    // never be called.
    void read(const QString&, Done done) override
    {
        const QMutexLocker locker(&m_state->mutex);
        m_state->held = std::move(done);
        m_state->listener = promptListener();
        if (m_state->prompt && m_state->listener) {
            // Runs with the mutex held, so a listener must not answer the read from inside this
            // call: answer() takes the same non-recursive mutex.
            m_state->listener(true);
        }
    }
    void write(const QString&, const QByteArray&, Done done) override
    {
        done(KeyringReply{KeyringReply::Status::Ok, {}, {}});
    }
    void remove(const QString&, Done done) override { done(KeyringReply{KeyringReply::Status::Ok, {}, {}}); }
    void dismissPrompt() override { answer(KeyringReply::Status::Dismissed); }

    // Takes the callback out under the lock but calls it after unlocking, so the callback may
    // start another read without deadlock. With nothing held, as on a second answer, it does
    // nothing.
    static void answer(const std::shared_ptr<State>& state, KeyringReply::Status status)
    {
        Done done;
        {
            const QMutexLocker locker(&state->mutex);
            done = std::move(state->held);
            // A moved-from callable is not guaranteed to be empty, so the slot is cleared
            // explicitly.
            state->held = {};
        }
        if (done) {
            done(KeyringReply{status, {}, {}});
        }
    }

private:
    void answer(KeyringReply::Status status) { answer(m_state, status); }

    std::shared_ptr<State> m_state;
};

} // namespace

class TestKeyringWaitBanner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shownAfterTheDelayAndGoneWithTheAnswer_data();
    void shownAfterTheDelayAndGoneWithTheAnswer();
};

void TestKeyringWaitBanner::shownAfterTheDelayAndGoneWithTheAnswer_data()
{
    QTest::addColumn<bool>("prompt");
    QTest::newRow("keyring slow to answer") << false;
    QTest::newRow("keyring prompt open, cancelled in the banner") << true;
}

void TestKeyringWaitBanner::shownAfterTheDelayAndGoneWithTheAnswer()
{
    QFETCH(bool, prompt);
    QWidget window;
    window.resize(960, 680);
    auto* banner = new KeyringWaitBanner(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto state = std::make_shared<HeldClient::State>();
    state->prompt = prompt;
    KeyringCaller caller(std::make_unique<HeldClient>(state));
    QElapsedTimer clock;
    clock.start();
    // The read blocks until it is answered, so it runs on a pool thread and leaves this one free
    // to process the banner's events. The 60 s deadline keeps a timeout from ending the call
    // before the test does.
    QFuture<KeyringReply> call =
        QtConcurrent::run([&caller] { return caller.read(QStringLiteral("secure_store"), QDeadlineTimer(60000)); });
    // Quick calls never flash a banner: nothing in the first 300 ms.
    QTest::qWait(KeyringWaitBanner::kShowAfterMs / 2);
    // A loaded machine can stretch the 150 ms wait: a banner seen at 320 ms is accepted, one seen
    // at 200 ms fails.
    QVERIFY(!banner->isVisible() || clock.elapsed() >= KeyringWaitBanner::kShowAfterMs);
    QTRY_VERIFY(banner->isVisible());
    QVERIFY(clock.elapsed() >= KeyringWaitBanner::kShowAfterMs);
    QVERIFY(banner->text().startsWith(AppStrings::t(QStringLiteral("store_wait_keyring"))));
    QCOMPARE(banner->text().contains(AppStrings::t(QStringLiteral("store_wait_prompt"))), prompt);
    QCOMPARE(banner->cancelButton()->isVisible(), prompt);
    // QRect::bottom() is the last row inside the rectangle, so in a window 680 high it may be at
    // most 679.
    QVERIFY(banner->geometry().top() >= 0 && banner->geometry().bottom() < window.height());

    if (prompt) {
        QTest::mouseClick(banner->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(call.isFinished());
        // Only dismissPrompt() gives this status in HeldClient, so it shows that the click reached
        // the client.
        QCOMPARE(call.result().status, KeyringReply::Status::Dismissed);
    } else {
        HeldClient::answer(state, KeyringReply::Status::Ok);
        QTRY_VERIFY(call.isFinished());
        QCOMPARE(call.result().status, KeyringReply::Status::Ok);
    }
    QTRY_VERIFY(!banner->isVisible());
    // The check is static, not tied to this caller, so a call left behind would also show up in
    // the next row.
    QVERIFY(!KeyringCaller::anyCallInFlight());
}

QUARVEL_TEST_MAIN(TestKeyringWaitBanner)

#include "tst_keyring_wait_banner.moc"
