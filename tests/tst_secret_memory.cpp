/*
 * Drives the decrypt, encrypt, lock and PIN set-up screens with random secrets and fails if a scan
 * of the process's own memory still finds one afterwards. A test turns its secret into masked
 * search patterns, wipes its own plain copies, works the real widgets by key and mouse, lets
 * pending deletions run and scans again. The phrase tests also scan before the secret is used and
 * while it is on show, so a final zero means that it was there and went. The secure store is
 * shared by the whole class, while the lock state and the clipboard are reset after each test.
 */
#include "crypto/bip39_validator.h"
#include "crypto/seed_crypto.h"
#include "l10n/app_strings.h"
#include "platform/secrets.h"
#include "platform/secure_store.h"
#include "screens/decrypt_screen.h"
#include "screens/encrypt_screen.h"
#include "screens/page_parts.h"
#include "screens/pin_setup_dialog.h"
#include "services/auto_lock_service.h"
#include "services/pin_service.h"
#include "services/seeds_storage.h"
#include "test_support.h"
#include "widgets/app_button.h"
#include "widgets/app_text_field.h"
#include "widgets/bip39_field.h"
#include "widgets/lock_overlay.h"
#include "widgets/navigator.h"
#include "widgets/pin_pad.h"

#include <QAccessible>
#include <QClipboard>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// After a phrase, a password or a PIN has left the screen, the test reads its own memory (every readable private
// mapping, through /proc/self/mem) and counts what is left of it: the phrase or any three consecutive words of it,
// the password, the PIN, each in UTF-8 and in UTF-16. The secrets are drawn at random for each run and the test keeps
// only masked forms of what it looks for, so that none of its own copies is among those it finds.

namespace {

// XOR with a non-zero byte changes every byte it is applied to, and applying it twice gives the
// plain byte back: 'a' (0x61) is kept as 0xC4.
constexpr char kMask = char(0xA5);

QByteArray masked(const QByteArray& plain)
{
    QByteArray out(plain.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        out[i] = char(plain[i] ^ kMask);
    }
    return out;
}

// The byte forms a copy of text can take: UTF-8 and UTF-16 (little-endian, as QString holds it).
void addForms(QList<QByteArray>& needles, QString&& text)
{
    // Needles go in by pairs, UTF-8 at the even index and UTF-16 at the odd one, which is how to
    // read the needle number in the scan's output. The text is emptied at the end, so a caller who
    // still needs it passes a copy.
    QByteArray utf8 = text.toUtf8();
    QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    needles << masked(utf8) << masked(utf16);
    wipeBytes(utf8);
    wipeBytes(utf16);
    wipeString(text);
}

// Four digits can easily turn up by chance among constants, so the PIN tests scan Writable;
// phrases and passwords are long enough for Readable.
enum class Mappings { Readable, Writable };

// How many times any of the needles (masked) occurs unmasked in this process's readable private memory (or only in
// its writable private memory: the only place where a copy can be made at run time, away from the constants of the
// program and its libraries). Each copy found is named, by its mapping, in the test's output.
int copiesInMemory(const QList<QByteArray>& needles, Mappings which = Mappings::Readable, bool nameThem = true)
{
    // A scan that cannot be made returns -1, which fails both the checks for zero copies and those
    // for more than zero.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> lines = maps.readAll().split('\n');
    // The offset in this file is the virtual address, so an address that cannot be read makes
    // pread fail instead of crashing the test.
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    qsizetype longest = 0;
    for (const QByteArray& n : needles) {
        longest = qMax(longest, n.size());
    }
    constexpr size_t kChunk = 1 << 20;
    // A match may start at the last byte of a chunk, and the rest of it must be in the buffer too.
    // With a 40-byte needle a read asks for up to 1048616 bytes, while the address moves on by
    // 1048576.
    std::vector<char> buffer(kChunk + size_t(longest));
    int found = 0;
    for (const QByteArray& line : lines) {
        // The fields are the address range, permissions, offset, device, inode and, for some
        // mappings, a name. Permissions such as "rw-p" start with the read flag and end with 'p'
        // for private; the blank last line has too few fields and is passed over.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || fields.at(1).size() < 4 || fields.at(1).at(0) != 'r' || fields.at(1).at(3) != 'p') {
            continue;
        }
        if (which == Mappings::Writable && fields.at(1).at(1) != 'w') {
            continue;
        }
        if (fields.size() >= 6 && (fields.at(5) == "[vvar]" || fields.at(5) == "[vsyscall]")) {
            continue;
        }
        const QList<QByteArray> range = fields.at(0).split('-');
        const quint64 start = range.at(0).toULongLong(nullptr, 16);
        const quint64 end = range.at(1).toULongLong(nullptr, 16);
        for (quint64 at = start; at < end; at += kChunk) {
            const size_t want = size_t(qMin<quint64>(kChunk + quint64(longest), end - at));
            const ssize_t got = ::pread(fd, buffer.data(), want, off_t(at));
            if (got <= 0) {
                break;
            }
            // A match counts where it starts, so one lying across two chunks is counted once.
            const size_t starts = qMin(size_t(got), kChunk);
            for (const QByteArray& needle : needles) {
                // Only this one byte is unmasked, for memchr. For the others the memory is masked
                // and compared, so the scan never puts a needle together in plain form. A needle
                // must not be empty.
                const char first = char(needle.at(0) ^ kMask);
                const char* p = buffer.data();
                const char* const stop = buffer.data() + starts;
                while (p < stop) {
                    p = static_cast<const char*>(std::memchr(p, first, size_t(stop - p)));
                    if (p == nullptr) {
                        break;
                    }
                    // Counts the overlap past the chunk as well; a needle that would run beyond
                    // the bytes read cannot match.
                    const size_t room = size_t(buffer.data() + got - p);
                    bool same = room >= size_t(needle.size());
                    for (qsizetype j = 1; same && j < needle.size(); ++j) {
                        same = char(p[j] ^ kMask) == needle.at(j);
                    }
                    // The count goes up before nameThem is looked at, so a silent scan returns the
                    // same number as one that names its finds.
                    if (same && ++found > 0 && nameThem) {
                        qInfo("copy %d (needle %lld, %lld bytes) at %llx in %s", found,
                              static_cast<long long>(&needle - needles.data()), static_cast<long long>(needle.size()),
                              static_cast<unsigned long long>(at + quint64(p - buffer.data())), line.constData());
                    }
                    ++p;
                }
            }
        }
    }
    ::close(fd);
    // The buffer holds plain copies of whatever was scanned, the secret included; freed as it is,
    // it could be found by the next scan.
    wipeMemory(buffer.data(), buffer.size());
    return found;
}

// Returns an empty list if the resource cannot be opened, which ends as a failed word count in the
// tests. The words are parted by newlines here, so this text does not match needles joined by
// spaces.
QStringList wordList()
{
    QFile file(QString::fromLatin1(Bip39Validator::kResourcePath));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A valid 12-word phrase drawn at random (128 bits of entropy and their 4-bit checksum).
QStringList randomPhraseWords()
{
    const QStringList list = wordList();
    // 2048 is 2 to the power of 11, so an 11-bit index reaches every word and never passes the end
    // of the list.
    if (list.size() != 2048) {
        return {};
    }
    QByteArray entropy(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(entropy.begin(), entropy.end());
    // Twelve words take 12 * 11 = 132 bits: 128 of entropy and the top four bits of this first
    // hash byte.
    const char checksum = QCryptographicHash::hash(entropy, QCryptographicHash::Sha256).at(0);
    QStringList words;
    for (int w = 0; w < 12; ++w) {
        int index = 0;
        for (int b = 0; b < 11; ++b) {
            const int bit = w * 11 + b;
            // The last word covers bits 121 to 131: seven bits from entropy byte 15, then four
            // from the checksum. Bit 130, for example, has offset 2 and is shifted down by 5.
            const char byte = bit < 128 ? entropy.at(bit / 8) : checksum;
            const int offset = bit < 128 ? bit % 8 : bit - 128;
            index = (index << 1) | ((byte >> (7 - offset)) & 1);
        }
        words << list.at(index);
    }
    wipeBytes(entropy);
    return words;
}

// The phrase's needles: every run of three consecutive words (the whole phrase contains them all).
QList<QByteArray> phraseNeedles(const QStringList& words)
{
    QList<QByteArray> needles;
    // Twelve words give ten runs and so 20 needles. The words themselves stay in plain form in the
    // tests' lists, but as separate strings, which a three-word needle does not match.
    for (qsizetype i = 0; i + 3 <= words.size(); ++i) {
        addForms(needles, words.mid(i, 3).join(QLatin1Char(' ')));
    }
    return needles;
}

QString randomPassword()
{
    static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 18; ++i) {
        // sizeof counts the closing NUL, hence the minus one; bounded leaves out its upper limit,
        // so the index runs from 0 to 56 over the 57 characters.
        password += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet)) - 1)]);
    }
    return password;
}

SeedPacket sealed(const QStringList& words, const QString& password)
{
    QString phrase = words.join(QLatin1Char(' '));
    QByteArray phraseUtf8 = phrase.toUtf8();
    QByteArray passwordUtf8 = password.toUtf8();
    const QByteArray salt = Quarvelo::randomBytes(16);
    const QByteArray nonce = Quarvelo::randomBytes(12);
    // The packet below must carry this same salt and round count, or the key could not be derived
    // again from it.
    QByteArray key = Quarvelo::deriveKey(passwordUtf8, salt, 1000);
    const Quarvelo::Sealed box = Quarvelo::gcmSeal(key, nonce, phraseUtf8);
    // The joined phrase is just what the tests look for, so these copies have to go before the
    // first scan, which expects none.
    wipeBytes(key);
    wipeBytes(phraseUtf8);
    wipeBytes(passwordUtf8);
    wipeString(phrase);
    return SeedPacket(2, QStringLiteral("AES-256-GCM"), QStringLiteral("PBKDF2-SHA512"), 1000,
                      QString::fromLatin1(salt.toBase64()), QString::fromLatin1(nonce.toBase64()),
                      QString::fromLatin1(box.tag.toBase64()), QString::fromLatin1(box.ciphertext.toBase64()),
                      QStringLiteral("2026-01-01T00:00:00.000Z"), QStringLiteral("Memory"), Quarvelo::newUuidV4());
}

// Types text into a widget with the test keyboard, without a QString of the whole text on the way.
void typeInto(QWidget* widget, const QStringList& words)
{
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0) {
            QTest::keyClick(widget, Qt::Key_Space);
        }
        QTest::keyClicks(widget, words.at(i));
    }
}

// What a screen reader does while the secret is shown: it reads every element of the window, names, values and texts.
void readAloud(QAccessibleInterface* face, int depth = 0)
{
    if (face == nullptr || !face->isValid() || depth > 64) {
        return;
    }
    // What is heard is not checked. Asking for it makes the widgets hand out strings, and any copy
    // they leave behind is for the later scans to find.
    QString heard =
        face->text(QAccessible::Name) + face->text(QAccessible::Value) + face->text(QAccessible::Description);
    if (QAccessibleTextInterface* text = face->textInterface()) {
        heard += text->text(0, text->characterCount());
    }
    wipeString(heard);
    for (int i = 0; i < face->childCount(); ++i) {
        readAloud(face->child(i), depth + 1);
    }
}

void readAloud(QWidget* window)
{
    readAloud(QAccessible::queryAccessibleInterface(window));
}

// Time for what is deleted later to go, and for the window to repaint.
void settle()
{
    // Deferred deletions are sent by hand because a nested event loop may leave them waiting.
    // Several rounds let a deletion or repaint that sets off another one finish too.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(20);
    }
}

// A PIN of four digits none of whose forms is in memory yet, so that every copy found later is the test's doing.
std::array<int, 4> freshPin(QList<QByteArray>& needles)
{
    // If no try succeeds, needles is left as it was and the digits are all zero, which is also a
    // possible PIN; callers must therefore check needles, not the digits.
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::array<int, 4> digits{};
        QString text;
        for (int& d : digits) {
            d = QRandomGenerator::system()->bounded(10);
            text += QChar(u'0' + d);
        }
        QList<QByteArray> candidate;
        addForms(candidate, std::move(text));
        if (copiesInMemory(candidate, Mappings::Writable, false) == 0) {
            needles = candidate;
            return digits;
        }
    }
    return {};
}

QString pinText(const std::array<int, 4>& digits)
{
    QString text;
    for (const int d : digits) {
        text += QChar(u'0' + d);
    }
    return text;
}

} // namespace

class TestSecretMemory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void decryptedPhraseGoneWithItsDisplay_data();
    void decryptedPhraseGoneWithItsDisplay();
    void pinGoneAfterUnlocking();
    void pinGoneAfterTheDialogCloses();
    void encryptFlowLeavesNoCopy();

private:
    // Installed once in initTestCase and not emptied between tests, so a PIN set by one test is
    // still stored for the next.
    MemorySecureStore m_store;
    QTemporaryDir m_storage;
};

void TestSecretMemory::initTestCase()
{
#ifndef QUARVEL_HEAP_WIPE
    // A skip here skips all the tests of the class. Without the wiping of freed blocks, a released
    // buffer may keep its old text and be counted as a copy.
    QSKIP("this build does not wipe freed heap blocks (the sanitizer builds fill them through their own allocator)");
#endif
    AppStrings::setLocale(QStringLiteral("en"));
    Navigator::setTransitionsEnabled(false);
    setSecureStoreForTesting(&m_store);
    QVERIFY(QFile::exists(QStringLiteral("/proc/self/mem")));
}

void TestSecretMemory::init()
{
    AutoLockService::resetForTesting();
    SeedsStorage::setDirsOverride({m_storage.path()});
}

void TestSecretMemory::cleanup()
{
    // The "lock" rows end with the process-wide lock still on, and the next test must start
    // unlocked.
    isLockedNotifier().setValue(false);
    SeedsStorage::clearDirsOverride();
    QGuiApplication::clipboard()->clear();
    settle();
}

void TestSecretMemory::decryptedPhraseGoneWithItsDisplay_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("copy");
    // Four ways of leaving, each with and without a copy, make eight rows. The name is also what
    // the test branches on; one it does not know would be taken as "page left".
    for (const char* how : {"Close", "countdown", "lock", "page left"}) {
        QTest::addRow("%s", how) << QString::fromLatin1(how) << false;
        QTest::addRow("%s, after a copy and its clearing", how) << QString::fromLatin1(how) << true;
    }
}

void TestSecretMemory::decryptedPhraseGoneWithItsDisplay()
{
    QFETCH(QString, how);
    QFETCH(bool, copy);
    const QStringList words = randomPhraseWords();
    QCOMPARE(words.size(), 12);
    QString password = randomPassword();
    const QList<QByteArray> phrase = phraseNeedles(words);
    QList<QByteArray> passwordForms;
    // This temporary shares its buffer with password, so the wipe inside addForms empties the
    // temporary alone and password can still be typed below.
    addForms(passwordForms, QString(password));
    const SeedPacket packet = sealed(words, password);
    settle();
    // The starting point must be zero: it shows that the test's own copies are gone, so that a
    // later find comes from the screens.
    QCOMPARE(copiesInMemory(phrase), 0);

    QList<std::function<void()>> clearings;
    DecryptTiming timing;
    // A tick of one hour keeps the countdown from moving by itself; the "countdown" rows call tick
    // themselves.
    timing.tickMs = 3600000;
    // Delayed calls are collected instead of timed, and the test runs them once the phrase has
    // been taken off the screen.
    timing.schedule = [&clearings](int, std::function<void()> fn) { clearings << std::move(fn); };
    auto* content = new QWidget;
    auto* navigator = new Navigator(new QWidget, content);
    // The guarded pointer turns null when the screen is deleted, which the code below uses to tell
    // a page that is gone from one that only hid its phrase.
    QPointer<DecryptScreen> screen = new DecryptScreen(packet, timing);
    navigator->push(screen);
    LockOverlay overlay(content);
    overlay.resize(1000, 700);
    navigator->resize(overlay.size());
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
    QTRY_VERIFY(!screen->isChecking()); // the guard's answer about the seed
    QTest::keyClicks(screen->passwordField()->lineEdit(), password);
    wipeString(password);
    QTest::mouseClick(screen->decryptButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(screen->phraseShown(), 30000);
    settle();
    QVERIFY(copiesInMemory(phrase, Mappings::Readable, false) > 0); // the scan sees the phrase while it is shown
    readAloud(&overlay);
    if (copy) {
        QTest::mouseClick(screen->copyButton(), Qt::LeftButton);
    }

    if (how == QLatin1String("Close")) {
        QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    } else if (how == QLatin1String("countdown")) {
        for (int i = 0; i < DecryptScreen::kShowSeconds; ++i) {
            QVERIFY(QMetaObject::invokeMethod(screen, "tick"));
        }
    } else if (how == QLatin1String("lock")) {
        isLockedNotifier().setValue(true);
    } else {
        QTest::mouseClick(screen->topBar()->backButton(), Qt::LeftButton);
        QTRY_VERIFY(screen == nullptr);
    }
    if (screen) {
        QVERIFY(!screen->phraseShown());
    }
    // In the "page left" rows the screen has been deleted by now, so these calls have to work
    // without it.
    for (const auto& clearing : clearings) {
        clearing();
    }
    settle();
    QCOMPARE(copiesInMemory(phrase), 0);
    // A page that is still there keeps its password field, so the password is only looked for once
    // the page is gone.
    if (!screen) {
        QCOMPARE(copiesInMemory(passwordForms), 0);
    }
}

void TestSecretMemory::pinGoneAfterUnlocking()
{
    QList<QByteArray> needles;
    const std::array<int, 4> pin = freshPin(needles);
    QVERIFY(!needles.isEmpty());
    {
        QString text = pinText(pin);
        PinService::setPin(text);
        wipeString(text);
    }
    settle();
    // Scanned before the lock screen comes up, so that a copy left by setPin is not blamed on the
    // unlocking.
    QCOMPARE(copiesInMemory(needles, Mappings::Writable), 0);
    {
        auto* content = new QWidget;
        LockOverlay overlay(content);
        overlay.resize(1000, 700);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        isLockedNotifier().setValue(true);
        auto* numpad = overlay.lockScreen()->findChild<PinPad::Numpad*>();
        QVERIFY(numpad);
        for (const int d : pin) {
            QTest::mouseClick(numpad->key(QString(QChar(u'0' + d))), Qt::LeftButton);
        }
        readAloud(&overlay);
        QTRY_VERIFY_WITH_TIMEOUT(!isLockedNotifier().value(), 30000);
        settle();
        // The first scan is made with the overlay alive, the one after this block with it
        // destroyed; a copy held by a living widget would show only here.
        QCOMPARE(copiesInMemory(needles, Mappings::Writable), 0);
    }
    settle();
    QCOMPARE(copiesInMemory(needles, Mappings::Writable), 0);
}

void TestSecretMemory::pinGoneAfterTheDialogCloses()
{
    QList<QByteArray> needles;
    const std::array<int, 4> pin = freshPin(needles);
    QVERIFY(!needles.isEmpty());
    int told = 0;
    {
        PinSetupDialog dialog([&told] { ++told; });
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The same PIN is entered twice, the second time to confirm it. The keys are looked up
        // again for each digit, so no pointer is kept from one round to the next.
        for (int round = 0; round < 2; ++round) {
            for (const int d : pin) {
                QAbstractButton* key = dialog.findChild<QAbstractButton*>(QStringLiteral("key_%1").arg(d));
                QVERIFY(key);
                QTest::mouseClick(key, Qt::LeftButton);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(told, 1);
        settle();
        QCOMPARE(copiesInMemory(needles, Mappings::Writable), 0);
    }
    settle();
    QCOMPARE(copiesInMemory(needles, Mappings::Writable), 0);
}

void TestSecretMemory::encryptFlowLeavesNoCopy()
{
    const QStringList words = randomPhraseWords();
    QCOMPARE(words.size(), 12);
    QString password = randomPassword();
    const QList<QByteArray> phrase = phraseNeedles(words);
    QList<QByteArray> passwordForms;
    addForms(passwordForms, QString(password));
    settle();
    QCOMPARE(copiesInMemory(phrase), 0);

    QWidget window;
    auto* navigator = new Navigator(new QWidget, &window);
    QPointer<QWidget> detail;
    // The callback supplies the page that follows, and a non-null detail tells the test below that
    // the encrypting got that far.
    QPointer<EncryptScreen> screen = new EncryptScreen([&detail](const SeedPacket&, const SaveReport&) {
        detail = new QWidget;
        return detail.data();
    });
    navigator->push(screen);
    window.resize(1300, 860);
    navigator->resize(window.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    screen->phraseField()->editor()->setFocus();
    typeInto(screen->phraseField()->editor(), words);
    QTest::keyClicks(screen->passwordField()->lineEdit(), password);
    QTest::keyClicks(screen->confirmField()->lineEdit(), password);
    // Both password fields have been filled, so this was the last use of the plain text.
    wipeString(password);
    settle();
    QVERIFY(copiesInMemory(phrase, Mappings::Readable, false) > 0);
    readAloud(&window);
    QTest::mouseClick(screen->encryptButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(detail != nullptr, 60000);
    QTRY_VERIFY(screen == nullptr);
    settle();
    QCOMPARE(copiesInMemory(phrase), 0);
    // Checked without a condition, unlike in the decrypt test, because the page is known to be
    // deleted here.
    QCOMPARE(copiesInMemory(passwordForms), 0);
}

QUARVEL_TEST_MAIN(TestSecretMemory)
#include "tst_secret_memory.moc"
