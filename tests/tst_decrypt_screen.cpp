#include "crypto/seed_crypto.h"
#include "held_store.h"
#include "l10n/app_strings.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/secure_store.h"
#include "screens/decrypt_screen.h"
#include "screens/page_parts.h"
#include "services/auto_lock_service.h"
#include "services/brute_force_guard.h"
#include "services/qr_image.h"
#include "services/seeds_storage.h"
#include "test_support.h"
#include "widget_support.h"
#include "widgets/app_button.h"
#include "widgets/app_text_field.h"
#include "widgets/confirm_dialog.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTransform>
#include <QWaitCondition>

namespace {

const QString kPhrase = QStringLiteral("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong");
const QString kPassword = QStringLiteral("right password");

// A packet sealed like the real ones, with few iterations so a test can try many passwords.
SeedPacket quickPacket(const QString& label = QStringLiteral("Quick"), qint64 iterations = 1000,
                       const QString& phrase = kPhrase, const QString& password = kPassword)
{
    // Salt, nonce and id are new on each call. As attempts are counted by id, failures on one
    // packet do not touch another.
    const QByteArray salt = Quarvelo::randomBytes(16);
    const QByteArray nonce = Quarvelo::randomBytes(12);
    // The same iteration count is stored in the packet below, since the screen has to derive this
    // key again from the packet's own fields.
    const QByteArray key = Quarvelo::deriveKey(password.toUtf8(), salt, static_cast<quint64>(iterations));
    const Quarvelo::Sealed sealed = Quarvelo::gcmSeal(key, nonce, phrase.toUtf8());
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), iterations,
                      QString::fromLatin1(salt.toBase64()), QString::fromLatin1(nonce.toBase64()),
                      QString::fromLatin1(sealed.tag.toBase64()), QString::fromLatin1(sealed.ciphertext.toBase64()),
                      QStringLiteral("2026-01-01T00:00:00.000Z"), label, Quarvelo::newUuidV4());
}

// Timers that only run when the test says so.
struct ManualTimers
{
    // Callbacks in the order they were scheduled. Running one does not remove it, so at(0) and
    // at(1) keep their meaning during a test.
    QList<std::function<void()>> pending;
    DecryptTiming timing()
    {
        DecryptTiming t;
        // One hour, far longer than a test, so ticks and lock checks come only from tick() and
        // recheck() below.
        t.tickMs = 3600000;
        t.recheckMs = 3600000;
        // The callback holds a pointer to this object, so the tests declare their ManualTimers
        // before the screen, which is then destroyed first.
        t.schedule = [this](int ms, std::function<void()> fn) {
            // The delay asked for must be sixty seconds. On a mismatch QCOMPARE leaves the lambda,
            // and the callback is not stored.
            QCOMPARE(ms, 60000);
            pending << std::move(fn);
        };
        return t;
    }
};

// Waits for the guard's answer about the page's packet, which the page needs before it takes an attempt.
void checked(DecryptScreen& screen)
{
    QTRY_VERIFY_WITH_TIMEOUT(!screen.isChecking(), 10000);
}

void attempt(DecryptScreen& screen, const QString& password)
{
    checked(screen);
    QLineEdit* edit = screen.passwordField()->lineEdit();
    edit->clear();
    bool ascii = true;
    for (const QChar c : password) {
        ascii = ascii && c.unicode() < 0x80;
    }
    if (ascii) {
        QTest::keyClicks(edit, password);
    } else {
        edit->insert(password); // the test keyboard types ASCII only
    }
    QTest::mouseClick(screen.decryptButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!screen.isBusy(), 60000);
}

// The key-derivation threads alive in this process, by the name they give themselves.
int derivationThreads()
{
    int count = 0;
    // Linux lists one directory per live thread here, and its comm file holds the thread name
    // followed by a newline, hence the trimming.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        // A thread that ends between the listing and this open cannot be read and is rightly not
        // counted.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "quarvel-kdf") {
            ++count;
        }
    }
    return count;
}

void tick(DecryptScreen& screen)
{
    // The slot is looked up by name at run time, so renaming it in DecryptScreen still compiles
    // and fails only here.
    QVERIFY(QMetaObject::invokeMethod(&screen, "tick"));
}

void recheck(DecryptScreen& screen)
{
    QVERIFY(QMetaObject::invokeMethod(&screen, "checkLock"));
    checked(screen);
}

} // namespace

class TestDecryptScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void wrongPasswordsDownToTheLockAndBack();
    void alreadyLockedSeedShowsThePanelAtOnce();
    void seedLockedElsewhereMeanwhileIsRefusedWithoutDeriving();
    void emptyPasswordIsCounted();
    void countdownHidesThePhraseAtZero();
    void lockClosesThePhraseDisplay();
    void clipboardEmptiedSixtySecondsAfterTheLastCopy();
    void clipboardEmptiedAfterThePageHasClosed();
    void laterCopyIsLeftOnTheClipboard_data();
    void laterCopyIsLeftOnTheClipboard();
    void pastedPayloads_data();
    void pastedPayloads();
    void hugeOrBinaryPasteIsRefusedAtOnce();
    void closingAPastedLockedPacketStopsRechecks();
    void packetsSealedByPythonOpen();
    void accessibleNames();
    void openedPageTakesTheKeyboard();
    void tabReachesEveryControlInReadingOrder();
    void closingThePageStopsItsDerivation();
    void failingGuardNeverLeavesTheButtonBusy();
    void paperBackupIsCheckedThenTestOpened();
    void slowStoreKeepsThePageResponsive_data();
    void slowStoreKeepsThePageResponsive();
    void answerForAnEarlierPacketIsDropped();
};

void TestDecryptScreen::initTestCase()
{
    // The tests compare literal English texts.
    AppStrings::setLocale(QStringLiteral("en"));
    Navigator::setTransitionsEnabled(false);
}

void TestDecryptScreen::cleanup()
{
    isLockedNotifier().setValue(false);
    Clock::useSystemClock();
    BruteForceGuard::resetAll();
}

void TestDecryptScreen::wrongPasswordsDownToTheLockAndBack()
{
    Clock::setFixedMs(QDateTime(QDate(2026, 5, 1), QTime(10, 0)).toMSecsSinceEpoch());
    ManualTimers timers;
    const SeedPacket packet = quickPacket();
    DecryptScreen screen(packet, timers.timing());
    screen.show();
    QCOMPARE(screen.packetTitle(), QStringLiteral("Quick"));
    QCOMPARE(screen.packetSubtitle(), QStringLiteral("AES-256-GCM • 1k iter"));
    QVERIFY(!screen.closePacketButton()->isVisible());
    QCOMPARE(screen.attemptsText(), QStringLiteral("5 / 5 attempts"));

    AccessibilityNotices notices;
    attempt(screen, QStringLiteral("wrong"));
    QCOMPARE(screen.errorText(), QStringLiteral("Incorrect password. 4 attempt(s) remaining."));
    QCOMPARE(screen.attemptsText(), QStringLiteral("4 / 5 attempts"));
    // Read out as it changes: the attempts badge is an alert.
    auto* badge = screen.findChild<QWidget*>(QStringLiteral("attemptsCounter"));
    QCOMPARE(QAccessible::queryAccessibleInterface(badge)->role(), QAccessible::AlertMessage);
    QCOMPARE(notices.alerts(badge), QStringList{QStringLiteral("4 / 5 attempts")});
    QVERIFY(!screen.attemptsWarningLook());
    attempt(screen, QStringLiteral("wrong"));
    attempt(screen, QStringLiteral("wrong"));
    QCOMPARE(screen.attemptsText(), QStringLiteral("2 / 5 attempts"));
    QVERIFY(screen.attemptsWarningLook());
    attempt(screen, QStringLiteral("wrong"));
    attempt(screen, QStringLiteral("wrong"));
    QVERIFY(screen.isLocked());
    QVERIFY(screen.lockedPanel()->isVisible());
    QVERIFY(!screen.passwordForm()->isVisible());
    QCOMPARE(screen.errorText(), QStringLiteral("Too many attempts. Seed locked."));
    QVERIFY(screen.recheckRunning());

    // The button cannot start an attempt while locked, whatever calls it.
    const quint64 derivations = Quarvelo::derivationCount();
    screen.decrypt();
    QVERIFY(!screen.isBusy());
    QCOMPARE(Quarvelo::derivationCount(), derivations);

    Clock::advanceMs(29000);
    recheck(screen);
    QVERIFY(screen.isLocked());
    Clock::advanceMs(2000);
    recheck(screen);
    QVERIFY(!screen.isLocked());
    QVERIFY(!screen.recheckRunning());
    QVERIFY(screen.passwordForm()->isVisible());
    QCOMPARE(screen.errorText(), QStringLiteral("Too many attempts. Seed locked."));
    QCOMPARE(screen.attemptsText(), QStringLiteral("5 / 5 attempts"));

    attempt(screen, kPassword);
    QVERIFY(screen.phraseShown());
    QCOMPARE(screen.shownPhrase(), kPhrase);
    QCOMPARE(screen.errorText(), QString());
}

void TestDecryptScreen::alreadyLockedSeedShowsThePanelAtOnce()
{
    const SeedPacket packet = quickPacket();
    for (int i = 0; i < 5; ++i) {
        BruteForceGuard::recordFailure(packet.id());
    }
    const quint64 derivations = Quarvelo::derivationCount();
    DecryptScreen screen(packet);
    screen.show();
    QTRY_VERIFY(screen.isLocked());
    QVERIFY(screen.lockedPanel()->isVisible());
    QVERIFY(screen.recheckRunning());
    QCOMPARE(Quarvelo::derivationCount(), derivations);
}

// Another window or quarvel-cli locks the seed while the page shows the form: the next attempt, the right password
// included, is refused by the guard without a derivation, and the page turns to its locked panel.
void TestDecryptScreen::seedLockedElsewhereMeanwhileIsRefusedWithoutDeriving()
{
    ManualTimers timers;
    const SeedPacket packet = quickPacket();
    DecryptScreen screen(packet, timers.timing());
    screen.show();
    attempt(screen, QStringLiteral("wrong"));
    QCOMPARE(screen.attemptsText(), QStringLiteral("4 / 5 attempts"));
    for (int i = 0; i < 4; ++i) {
        BruteForceGuard::recordFailure(packet.id());
    }
    QVERIFY(!screen.isLocked());

    const quint64 derivations = Quarvelo::derivationCount();
    attempt(screen, kPassword);
    QCOMPARE(Quarvelo::derivationCount(), derivations);
    QVERIFY(!screen.phraseShown());
    QVERIFY(screen.isLocked());
    QVERIFY(screen.lockedPanel()->isVisible());
    QCOMPARE(screen.errorText(), QStringLiteral("Too many attempts. Seed locked."));
    QVERIFY(screen.recheckRunning());
    QCOMPARE(secureStore().readInt(BruteForceGuard::kLockCountPrefix + packet.id()), qint64(1));
}

void TestDecryptScreen::emptyPasswordIsCounted()
{
    DecryptScreen screen(quickPacket());
    screen.show();
    checked(screen);
    QTest::mouseClick(screen.decryptButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!screen.isBusy(), 60000);
    QCOMPARE(screen.remaining(), 4);
    QCOMPARE(BruteForceGuard::remainingAttempts(screen.activePacket()->id()), 4);
}

void TestDecryptScreen::countdownHidesThePhraseAtZero()
{
    ManualTimers timers;
    DecryptScreen screen(quickPacket(), timers.timing());
    screen.show();
    attempt(screen, kPassword);
    QVERIFY(screen.resultView()->isVisible());
    QCOMPARE(screen.countdown(), 60);
    QVERIFY(screen.timerWarningText().endsWith(QStringLiteral("screenshot. (60s)")));
    // The countdown starts at 60, so 18 ticks leave 42.
    for (int i = 0; i < 18; ++i) {
        tick(screen);
    }
    QVERIFY(screen.timerWarningText().endsWith(QStringLiteral("screenshot. (42s)")));
    QCOMPARE(screen.findChild<QPlainTextEdit*>(QStringLiteral("phraseView"))->toPlainText(), kPhrase);
    // 41 more ticks make 59 in all and leave 1, with the phrase still shown. The single tick after
    // that is the 60th and hides it.
    for (int i = 0; i < 41; ++i) {
        tick(screen);
    }
    QVERIFY(screen.phraseShown());
    tick(screen);
    QVERIFY(!screen.phraseShown());
    QVERIFY(screen.passwordForm()->isVisible());
    QVERIFY(!screen.resultView()->isVisible());
    // Hiding the view is not enough: the phrase must be gone from the widget's text as well.
    QVERIFY(screen.findChild<QPlainTextEdit*>(QStringLiteral("phraseView"))->toPlainText().isEmpty());
    // The password field is as it was.
    QCOMPARE(screen.passwordField()->text(), kPassword);
}

void TestDecryptScreen::lockClosesThePhraseDisplay()
{
    ManualTimers timers;
    DecryptScreen screen(quickPacket(), timers.timing());
    screen.show();
    attempt(screen, kPassword);
    QVERIFY(screen.phraseShown());
    isLockedNotifier().setValue(true);
    QVERIFY(!screen.phraseShown());
    QVERIFY(screen.findChild<QPlainTextEdit*>(QStringLiteral("phraseView"))->toPlainText().isEmpty());
    QVERIFY(!screen.resultView()->isVisibleTo(&screen));
    isLockedNotifier().setValue(false);
    // Back from the lock: the password form, with the password as it was; the phrase is not shown again.
    QVERIFY(screen.passwordForm()->isVisibleTo(&screen));
    QVERIFY(!screen.phraseShown());
    QCOMPARE(screen.passwordField()->text(), kPassword);
}

void TestDecryptScreen::clipboardEmptiedSixtySecondsAfterTheLastCopy()
{
    ManualTimers timers;
    DecryptScreen screen(quickPacket(), timers.timing());
    screen.show();
    attempt(screen, kPassword);
    QTest::mouseClick(screen.copyButton(), Qt::LeftButton);
    QCOMPARE(Clipboard::text(), kPhrase);
    // 30 s later, a second copy; at 60 s the first clearing comes due and must leave the clipboard alone.
    QTest::mouseClick(screen.copyButton(), Qt::LeftButton);
    // Each copy schedules its own clearing and the first is not withdrawn, so when it runs it has
    // to notice that a newer copy was made.
    QCOMPARE(timers.pending.size(), 2);
    timers.pending.at(0)();
    QCOMPARE(Clipboard::text(), kPhrase);
    timers.pending.at(1)();
    QCOMPARE(Clipboard::text(), QString());
    // Close brings the password form back.
    QTest::mouseClick(screen.closeButton(), Qt::LeftButton);
    QVERIFY(!screen.phraseShown());
    QVERIFY(screen.passwordForm()->isVisible());
}

void TestDecryptScreen::clipboardEmptiedAfterThePageHasClosed()
{
    ManualTimers timers;
    QWidget window;
    auto* navigator = new Navigator(new QWidget, &window);
    // QPointer turns null when the page is deleted, which lets the test wait for its destruction.
    // The pointer must not be used after that wait.
    QPointer<DecryptScreen> screen = new DecryptScreen(quickPacket(), timers.timing());
    navigator->push(screen);
    window.resize(1000, 700);
    navigator->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    attempt(*screen, kPassword);
    QTest::mouseClick(screen->copyButton(), Qt::LeftButton);
    QTest::mouseClick(screen->topBar()->backButton(), Qt::LeftButton);
    QTRY_VERIFY(screen == nullptr);
    // Leaving the page does not empty the clipboard by itself. That is left to the scheduled
    // callback.
    QCOMPARE(Clipboard::text(), kPhrase);
    QCOMPARE(timers.pending.size(), 1);
    // The page no longer exists at this point, so the callback has to work without it.
    timers.pending.at(0)();
    QCOMPARE(Clipboard::text(), QString());
}

void TestDecryptScreen::laterCopyIsLeftOnTheClipboard_data()
{
    QTest::addColumn<bool>("plainText");
    QTest::newRow("a plain text") << true;
    QTest::newRow("rich data without text") << false;
}

void TestDecryptScreen::laterCopyIsLeftOnTheClipboard()
{
    QFETCH(bool, plainText);
    ManualTimers timers;
    DecryptScreen screen(quickPacket(), timers.timing());
    screen.show();
    attempt(screen, kPassword);
    QTest::mouseClick(screen.copyButton(), Qt::LeftButton);
    QCOMPARE(Clipboard::text(), kPhrase);
    // The person copies something else in the meantime: it is theirs, and the clearing leaves it.
    QPointer<QMimeData> later = new QMimeData;
    if (plainText) {
        later->setText(QStringLiteral("my own note"));
    } else {
        later->setData(QStringLiteral("image/png"), QByteArrayLiteral("\x89PNG"));
    }
    QGuiApplication::clipboard()->setMimeData(later);
    QCOMPARE(timers.pending.size(), 1);
    timers.pending.at(0)();
    QVERIFY(later != nullptr);
    QCOMPARE(QGuiApplication::clipboard()->mimeData(), later.data());
    QCOMPARE(Clipboard::text(), plainText ? QStringLiteral("my own note") : QString());
    QGuiApplication::clipboard()->clear();
}

void TestDecryptScreen::pastedPayloads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("loads");
    // The empty label is what makes pastedPayloads expect the title "Untitled seed".
    const SeedPacket packet = quickPacket(QString());
    const QByteArray json = packet.toJsonString().toUtf8();
    QString tagged = QStringLiteral("QVv2:") + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding));
    // Position 40 lies behind the five characters of the tag, so the break falls inside the base64
    // text.
    tagged.insert(40, QStringLiteral("\n  "));
    QString wrapped = packet.toJsonString();
    wrapped.insert(30, QLatin1Char('\n'));
    QTest::newRow("QVv2 base64url, broken over lines") << tagged << true;
    QTest::newRow("JSON over two lines") << wrapped << true;
    QTest::newRow("noise") << "hello, this is no packet" << false;
    // Valid JSON around a good packet is still refused, because this page takes a single packet
    // and not a list.
    QTest::newRow("array") << "[" + packet.toJsonString() + "]" << false;
}

void TestDecryptScreen::pastedPayloads()
{
    QFETCH(QString, text);
    QFETCH(bool, loads);
    DecryptScreen screen;
    screen.show();
    QVERIFY(screen.pasteForm()->isVisible());
    QVERIFY(!screen.packetCard()->isVisible());
    // A blank field: Load does nothing.
    QTest::keyClicks(screen.pasteField(), QStringLiteral("   "));
    QTest::mouseClick(screen.loadButton(), Qt::LeftButton);
    QCOMPARE(screen.parseError(), QString());
    QVERIFY(!screen.activePacket().has_value());

    // Pasted with the field's Paste button.
    Clipboard::copySecret(text);
    QTest::mouseClick(screen.pasteButton(), Qt::LeftButton);
    QCOMPARE(screen.pasteField()->toPlainText(), text);
    QVERIFY(!screen.activePacket().has_value()); // nothing parsed before Load
    QTest::mouseClick(screen.loadButton(), Qt::LeftButton);
    QCOMPARE(screen.activePacket().has_value(), loads);
    // The packet card and the paste form trade places: one is visible after a load, the other
    // after a refusal.
    QCOMPARE(screen.packetCard()->isVisible(), loads);
    QCOMPARE(screen.pasteForm()->isVisible(), !loads);
    if (loads) {
        QCOMPARE(screen.packetTitle(), QStringLiteral("Untitled seed"));
        QVERIFY(screen.closePacketButton()->isVisible());
        QVERIFY(screen.passwordForm()->isVisible());
    } else {
        QVERIFY(screen.parseError().startsWith(QStringLiteral("Unrecognised format.")));
    }
}

void TestDecryptScreen::hugeOrBinaryPasteIsRefusedAtOnce()
{
    DecryptScreen screen;
    screen.show();
    QElapsedTimer clock;
    clock.start();
    QString huge(10 * 1024 * 1024, QLatin1Char('A'));
    // The opening brace makes the ten million characters begin like JSON, so a look at the first
    // character would not rule them out.
    huge.prepend(QLatin1Char('{'));
    Clipboard::copySecret(huge);
    QTest::mouseClick(screen.pasteButton(), Qt::LeftButton);
    // The refusal comes from the paste itself, before Load is clicked, and the text never stays in
    // the field.
    QVERIFY(screen.parseError().startsWith(QStringLiteral("Unrecognised format.")));
    QVERIFY(screen.pasteField()->toPlainText().isEmpty());
    // Control+V into the field is refused the same way.
    screen.pasteField()->setFocus();
    QTest::keyClick(screen.pasteField(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(screen.pasteField()->toPlainText().isEmpty());
    // One limit for both pastes, measured in real time and not with the app's Clock.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));

    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i) {
        // 7919 is odd, so any 256 steps in a row give every byte value once, NUL included. The
        // sequence starts 13, 252 and is the same on each run.
        noise[i] = static_cast<char>((i * 7919 + 13) % 256);
    }
    // Set directly and not pasted, so here it is Load that has to turn the noise away.
    screen.pasteField()->setPlainText(QString::fromLatin1(noise));
    QTest::mouseClick(screen.loadButton(), Qt::LeftButton);
    QVERIFY(screen.parseError().startsWith(QStringLiteral("Unrecognised format.")));
    QVERIFY(!screen.activePacket().has_value());
}

void TestDecryptScreen::closingAPastedLockedPacketStopsRechecks()
{
    const SeedPacket packet = quickPacket();
    for (int i = 0; i < 5; ++i) {
        BruteForceGuard::recordFailure(packet.id());
    }
    DecryptScreen screen;
    screen.show();
    QTest::keyClicks(screen.pasteField(), packet.toJsonString());
    QTest::mouseClick(screen.loadButton(), Qt::LeftButton);
    QTRY_VERIFY(screen.isLocked());
    QVERIFY(screen.recheckRunning());
    QTest::mouseClick(screen.closePacketButton(), Qt::LeftButton);
    QVERIFY(!screen.recheckRunning());
    QVERIFY(screen.pasteForm()->isVisible());
    QCOMPARE(screen.pasteField()->toPlainText(), packet.toJsonString());
    QVERIFY(screen.passwordField()->text().isEmpty());
}

void TestDecryptScreen::packetsSealedByPythonOpen()
{
    QFile file(qEnvironmentVariable("QUARVEL_SOURCE_DIR") + QStringLiteral("/tests/fixtures/python_packets.json"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QJsonArray records = QJsonDocument::fromJson(file.readAll()).array();
    // The count also catches a file that does not parse: its array would be empty, and the loop
    // would pass without testing anything.
    QCOMPARE(records.size(), 3);
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        // A new screen for each record, so no phrase or message from the one before can satisfy
        // the checks.
        DecryptScreen screen;
        screen.show();
        screen.pasteField()->setPlainText(record.value(QStringLiteral("packet")).toString());
        QTest::mouseClick(screen.loadButton(), Qt::LeftButton);
        QVERIFY(screen.activePacket().has_value());
        attempt(screen, record.value(QStringLiteral("password")).toString());
        QVERIFY2(screen.phraseShown(), qPrintable(screen.errorText()));
        QCOMPARE(screen.shownPhrase(), record.value(QStringLiteral("phrase")).toString());
    }
}

void TestDecryptScreen::accessibleNames()
{
    DecryptScreen screen;
    screen.show();
    // These names are what a screen reader announces. The two fields are expected in capitals, the
    // buttons with their normal captions.
    QCOMPARE(screen.pasteField()->accessibleName(), QStringLiteral("ENCRYPTED PACKET"));
    QCOMPARE(screen.pasteButton()->accessibleName(), QStringLiteral("Paste"));
    QCOMPARE(screen.pasteButton()->toolTip(), QStringLiteral("Paste"));
    QCOMPARE(screen.loadButton()->accessibleName(), QStringLiteral("Load"));
    QCOMPARE(screen.passwordField()->lineEdit()->accessibleName(), QStringLiteral("PASSWORD"));
    QCOMPARE(screen.decryptButton()->accessibleName(), QStringLiteral("Decrypt"));
    QCOMPARE(screen.copyButton()->accessibleName(), QStringLiteral("Copy"));
    QCOMPARE(screen.closeButton()->accessibleName(), QStringLiteral("Close"));
}

// Opened from the detail page, the page is ready for the password: a keyboard user types it and presses Enter
// without reaching for the mouse. Opened from the shell, the paste field comes first.
void TestDecryptScreen::openedPageTakesTheKeyboard()
{
    Navigator navigator(new QWidget); // the navigator owns its root page
    navigator.resize(960, 680);
    navigator.show();

    auto* pasting = new DecryptScreen();
    navigator.push(pasting);
    QCOMPARE(navigator.focusWidget(), static_cast<QWidget*>(pasting->pasteField()));
    navigator.pop();

    auto* screen = new DecryptScreen(quickPacket());
    navigator.push(screen);
    QWidget* focused = navigator.focusWidget();
    QCOMPARE(focused, static_cast<QWidget*>(screen->passwordField()->lineEdit()));
    checked(*screen);
    QTest::keyClicks(focused, kPassword);
    QTest::keyClick(focused, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(screen->resultView()->isVisible(), 60000);
}

// A packet asking for the largest count a reader takes keeps a core busy for seconds: leaving the page stops its
// derivation at once, and the attempt that never finished is not counted against the seed.
void TestDecryptScreen::closingThePageStopsItsDerivation()
{
    QString json = quickPacket().toJsonString();
    json.replace(QStringLiteral("\"KdfIterations\":1000"), QStringLiteral("\"KdfIterations\":10000000"));
    const SeedPacket huge = SeedPacket::fromJsonString(json);
    QCOMPARE(huge.kdfIterations(), SeedPacket::kMaxKdfIterations);
    QCOMPARE(derivationThreads(), 0);

    auto* screen = new DecryptScreen(huge);
    screen->show();
    checked(*screen);
    QTest::keyClicks(screen->passwordField()->lineEdit(), kPassword);
    QTest::mouseClick(screen->decryptButton(), Qt::LeftButton);
    QTRY_COMPARE(derivationThreads(), 1);
    QVERIFY(screen->isBusy());
    // Counted before its derivation started, given back when it is cancelled.
    QCOMPARE(BruteForceGuard::remainingAttempts(huge.id()), 4);
    delete screen;
    QTRY_COMPARE_WITH_TIMEOUT(derivationThreads(), 0, 5000);
    QCOMPARE(BruteForceGuard::remainingAttempts(huge.id()), 5);
}

// The guard's store cannot be read (a damaged file, reported on every call and never overwritten): an attempt ends
// with what happened and what to do, the last counts, and the button usable again.
void TestDecryptScreen::failingGuardNeverLeavesTheButtonBusy()
{
    const SeedPacket packet = quickPacket();
    DecryptScreen screen(packet);
    screen.show();
    attempt(screen, QStringLiteral("wrong"));
    QCOMPARE(screen.attemptsText(), QStringLiteral("4 / 5 attempts"));

    const QString storePath = Paths::secureStoreFile();
    QVERIFY(QDir().mkpath(QFileInfo(storePath).absolutePath()));
    QFile store(storePath);
    QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    store.write("{ damaged");
    store.close();

    attempt(screen, QStringLiteral("wrong again"));
    QVERIFY(!screen.isBusy());
    QVERIFY(screen.decryptButton()->isEnabled());
    // It names the file and what to do, never a bare "Error".
    QCOMPARE(screen.errorText(), AppStrings::t("store_unreadable_file", {{QStringLiteral("path"), storePath}}));
    QCOMPARE(screen.attemptsText(), QStringLiteral("4 / 5 attempts"));
    QVERIFY(QFile::remove(storePath));
}

// Forward Tab goes round every control of the page with a pasted packet, in reading order: Back, the packet's own
// close button, the password (and its eye), Decrypt, and round again; the two close buttons have names of their own.
void TestDecryptScreen::tabReachesEveryControlInReadingOrder()
{
    Navigator navigator(new QWidget);
    navigator.resize(960, 680);
    navigator.show();
    navigator.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&navigator));
    auto* screen = new DecryptScreen();
    navigator.push(screen);
    screen->pasteField()->setPlainText(quickPacket(QString()).toJsonString());
    QTest::mouseClick(screen->loadButton(), Qt::LeftButton);
    QVERIFY(screen->passwordForm()->isVisible());
    checked(*screen);
    screen->passwordField()->lineEdit()->setFocus(Qt::TabFocusReason);

    QList<QWidget*> reached;
    for (int i = 0; i < 20; ++i) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused != nullptr);
        if (reached.contains(focused)) {
            break;
        }
        reached << focused;
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QWidget* back = screen->topBar()->backButton();
    QWidget* close = screen->closePacketButton();
    QWidget* password = screen->passwordField()->lineEdit();
    QWidget* decrypt = screen->decryptButton();
    for (QWidget* control : {back, close, password, decrypt}) {
        QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
    }
    // From the password: Decrypt, then round through Back and the packet's close button.
    QVERIFY(reached.indexOf(decrypt) < reached.indexOf(back));
    QVERIFY(reached.indexOf(back) < reached.indexOf(close));
    QCOMPARE(screen->closePacketButton()->accessibleName(), QStringLiteral("Remove this packet"));
    QCOMPARE(screen->closeButton()->accessibleName(), QStringLiteral("Close"));
}

// A photo of a sheet: its QR code turned and on grey. Checked against the stored copy, then loaded and opened with its
// password, through the guard as every attempt.
void TestDecryptScreen::paperBackupIsCheckedThenTestOpened()
{
    const SeedPacket packet = quickPacket(QStringLiteral("On paper"));
    SeedsStorage::save(packet);
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("sheet.jpg"));
    QImage sheet(800, 800, QImage::Format_RGB32);
    sheet.fill(QColor(150, 150, 150));
    {
        QPainter p(&sheet);
        p.drawImage(QRect(100, 100, 600, 600), QImage::fromData(QrImage::png(packet.toJsonString(), 600)));
    }
    QVERIFY(sheet.transformed(QTransform().rotate(7), Qt::SmoothTransformation).save(photo, "JPEG", 90));

    ManualTimers timers;
    DecryptScreen screen(std::nullopt, timers.timing());
    int picks = 0;
    FileDialogs dialogs;
    dialogs.chooseFile = [&](QWidget*, const QString&, const QString&) {
        ++picks;
        return photo;
    };
    screen.setFileDialogs(dialogs);
    screen.show();
    QTest::mouseClick(screen.paperButton(), Qt::LeftButton);
    QCOMPARE(picks, 1);
    auto* dialog = qobject_cast<ConfirmDialog*>(screen.paperDialog());
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY(
        dialog->messageLabel()->text().startsWith(QStringLiteral("The sheet matches the stored seed \"On paper\"")));
    QVERIFY(dialog->messageLabel()->text().contains(QStringLiteral("enter its password")));
    QCOMPARE(screen.pasteField()->toPlainText(), packet.toJsonString());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(screen.paperDialog() == nullptr);

    // With text in the field, the text is what is checked: no picker.
    QTest::mouseClick(screen.paperButton(), Qt::LeftButton);
    QCOMPARE(picks, 1);
    dialog = qobject_cast<ConfirmDialog*>(screen.paperDialog());
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY(dialog->messageLabel()->text().startsWith(QStringLiteral("The sheet matches")));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(screen.paperDialog() == nullptr);

    screen.loadPayload();
    QCOMPARE(screen.activePacket()->id(), packet.id());
    attempt(screen, kPassword);
    QVERIFY(screen.phraseShown());
    QCOMPARE(screen.shownPhrase(), kPhrase);
}

void TestDecryptScreen::slowStoreKeepsThePageResponsive_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("locked");
    QTest::newRow("counting") << 2 << false;
    QTest::newRow("locked") << 5 << true;
}

// The guard's store keeps the page waiting (a desktop keyring asking for its password, another process holding the
// guard's lock): the window goes on handling events, and Decrypt shows that the page is checking and takes no press,
// so a locked seed is never tried before the guard has answered. Once the store answers, the page shows the seed's
// state and Decrypt works; the 2 s re-check of a locked seed waits the same way, one question at a time.
void TestDecryptScreen::slowStoreKeepsThePageResponsive()
{
    QFETCH(int, failures);
    QFETCH(bool, locked);
    Clock::setFixedMs(QDateTime(QDate(2026, 5, 1), QTime(10, 0)).toMSecsSinceEpoch());
    HeldStore store;
    setSecureStoreForTesting(&store);
    const auto restore = qScopeGuard([&store] {
        store.releaseAll();
        QThreadPool::globalInstance()->waitForDone();
        setSecureStoreForTesting(nullptr);
    });
    const SeedPacket packet = quickPacket();
    for (int i = 0; i < failures; ++i) {
        BruteForceGuard::recordFailure(packet.id());
    }
    store.hold(packet.id());
    Heartbeat heartbeat;
    const quint64 derivations = Quarvelo::derivationCount();

    DecryptScreen screen(packet);
    screen.show();
    QTRY_COMPARE(store.waiting(packet.id()), 1);
    const int beats = heartbeat.beats;
    QTRY_VERIFY(heartbeat.beats >= beats + 5);
    QVERIFY(screen.isChecking());
    QVERIFY(screen.passwordForm()->isVisible());
    QCOMPARE(screen.attemptsText(), QStringLiteral("5 / 5 attempts"));
    QVERIFY(screen.decryptButton()->isLoading());
    QVERIFY(!screen.decryptButton()->isEnabled());
    // Neither Enter, nor the button, nor a direct call starts an attempt.
    QTest::keyClicks(screen.passwordField()->lineEdit(), kPassword);
    QTest::keyClick(screen.passwordField()->lineEdit(), Qt::Key_Return);
    QTest::mouseClick(screen.decryptButton(), Qt::LeftButton);
    screen.decrypt();
    QVERIFY(!screen.isBusy());
    QCOMPARE(Quarvelo::derivationCount(), derivations);

    store.release(packet.id());
    checked(screen);
    QVERIFY(!store.timedOut());
    QCOMPARE(screen.isLocked(), locked);
    QCOMPARE(screen.lockedPanel()->isVisible(), locked);
    QCOMPARE(screen.passwordForm()->isVisible(), !locked);
    QCOMPARE(screen.recheckRunning(), locked);
    if (locked) {
        // The re-check after the lock's end, with the store slow again: timer turns while it waits ask nothing more.
        Clock::advanceMs(31000);
        store.hold(packet.id());
        QVERIFY(QMetaObject::invokeMethod(&screen, "checkLock"));
        QTRY_COMPARE(store.waiting(packet.id()), 1);
        QVERIFY(QMetaObject::invokeMethod(&screen, "checkLock"));
        QVERIFY(QMetaObject::invokeMethod(&screen, "checkLock"));
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 1);
        const int waited = heartbeat.beats;
        QTRY_VERIFY(heartbeat.beats >= waited + 5);
        QVERIFY(screen.isLocked());
        store.release(packet.id());
        checked(screen);
        QVERIFY(!store.timedOut());
        QVERIFY(!screen.isLocked());
        QVERIFY(!screen.recheckRunning());
        QVERIFY(screen.passwordForm()->isVisible());
    } else {
        QCOMPARE(screen.attemptsText(), QStringLiteral("3 / 5 attempts"));
    }
    QVERIFY(screen.decryptButton()->isEnabled());
    QTest::mouseClick(screen.decryptButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(screen.phraseShown(), 60000);
    QCOMPARE(screen.shownPhrase(), kPhrase);
}

// The guard's answer about a pasted packet comes after the person has closed it and loaded another: it is dropped,
// and the page goes on waiting for the answer about the packet it shows.
void TestDecryptScreen::answerForAnEarlierPacketIsDropped()
{
    HeldStore store;
    setSecureStoreForTesting(&store);
    const auto restore = qScopeGuard([&store] {
        store.releaseAll();
        QThreadPool::globalInstance()->waitForDone();
        setSecureStoreForTesting(nullptr);
    });
    const SeedPacket lockedPacket = quickPacket(QStringLiteral("Locked"));
    const SeedPacket freshPacket = quickPacket(QStringLiteral("Fresh"));
    for (int i = 0; i < 5; ++i) {
        BruteForceGuard::recordFailure(lockedPacket.id());
    }
    store.hold(lockedPacket.id());
    store.hold(freshPacket.id());

    DecryptScreen screen;
    screen.show();
    screen.pasteField()->setPlainText(lockedPacket.toJsonString());
    QTest::mouseClick(screen.loadButton(), Qt::LeftButton);
    QTRY_COMPARE(store.waiting(lockedPacket.id()), 1);
    QTest::mouseClick(screen.closePacketButton(), Qt::LeftButton);
    screen.pasteField()->setPlainText(freshPacket.toJsonString());
    QTest::mouseClick(screen.loadButton(), Qt::LeftButton);
    QCOMPARE(screen.activePacket()->id(), freshPacket.id());
    QVERIFY(screen.isChecking());

    // The first answer (locked) reaches the page while the second question waits.
    store.release(lockedPacket.id());
    QTRY_COMPARE(store.waiting(freshPacket.id()), 1);
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 1);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!screen.isLocked());
    QVERIFY(!screen.lockedPanel()->isVisible());
    QVERIFY(screen.passwordForm()->isVisible());
    QVERIFY(screen.isChecking());
    QVERIFY(!screen.decryptButton()->isEnabled());

    store.release(freshPacket.id());
    checked(screen);
    QVERIFY(!store.timedOut());
    QVERIFY(!screen.isLocked());
    QVERIFY(!screen.recheckRunning());
    QCOMPARE(screen.attemptsText(), QStringLiteral("5 / 5 attempts"));
    QVERIFY(screen.decryptButton()->isEnabled());
}

// The test functions defined further down still run, because the class above already declares them
// as slots.
QUARVEL_TEST_MAIN(TestDecryptScreen)
#include "tst_decrypt_screen.moc"
