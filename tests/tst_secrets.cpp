#include "platform/process_hardening.h"
#include "platform/secrets.h"
#include "test_support.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>

// Wiping secrets held in Qt's shared buffers, and the process hardening of both programs.
class TestSecrets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void soleStringBufferIsOverwrittenInPlace();
    void soleByteBufferIsOverwrittenInPlace();
    void sharedBufferIsLeftToItsLastHolder();
    void ownCopyIsWipedWithoutTouchingTheOriginal();
    void scopedWipesEmptyTheirBuffers();
    void coreDumpsAreTurnedOff();
};

namespace {

// Made at run time, so the buffer is an ordinary heap buffer with one holder.
QString phrase()
{
    return QString::fromUtf8("abandon ability able about above absent absorb abstract absurd abuse access accident");
}

bool allZero(const QChar* data, qsizetype size)
{
    return std::all_of(data, data + size, [](QChar c) { return c.unicode() == 0; });
}

} // namespace

void TestSecrets::soleStringBufferIsOverwrittenInPlace()
{
    QString secret = phrase();
    const QChar* buffer = secret.constData();
    const qsizetype size = secret.size();

    QVERIFY(overwriteIfSole(secret));
    // The same buffer, not a fresh copy: its characters are gone.
    QCOMPARE(secret.constData(), buffer);
    QVERIFY(allZero(buffer, size));
}

void TestSecrets::soleByteBufferIsOverwrittenInPlace()
{
    QByteArray secret = phrase().toUtf8();
    const char* buffer = secret.constData();
    const qsizetype size = secret.size();

    QVERIFY(overwriteIfSole(secret));
    QCOMPARE(secret.constData(), buffer);
    QVERIFY(std::all_of(buffer, buffer + size, [](char c) { return c == 0; }));
}

// A wipe of one holder of a shared buffer neither corrupts the other holder nor makes another copy of the secret;
// the last holder's wipe then reaches the one buffer there ever was.
void TestSecrets::sharedBufferIsLeftToItsLastHolder()
{
    QString field = phrase();
    const QChar* buffer = field.constData();
    const qsizetype size = field.size();
    QString handedOn = field; // shared, as when a text is passed on by value

    QVERIFY(!overwriteIfSole(handedOn));
    wipeString(handedOn);
    QVERIFY(handedOn.isEmpty());
    QCOMPARE(field, phrase());
    QCOMPARE(field.constData(), buffer);

    QVERIFY(overwriteIfSole(field));
    QCOMPARE(field.constData(), buffer);
    QVERIFY(allZero(buffer, size));

    QByteArray bytes = phrase().toUtf8();
    QByteArray sharedBytes = bytes;
    wipeBytes(sharedBytes);
    QCOMPARE(bytes, phrase().toUtf8());
}

// The detach rule: a holder that takes its own copy can wipe it at once, whoever else still holds the original.
void TestSecrets::ownCopyIsWipedWithoutTouchingTheOriginal()
{
    const QString original = phrase();
    QString shared = original;
    QString own = secretCopy(shared);
    QVERIFY(own.constData() != original.constData());
    QCOMPARE(own, original);
    const QChar* ownBuffer = own.constData();

    QVERIFY(overwriteIfSole(own));
    QVERIFY(allZero(ownBuffer, original.size()));
    QCOMPARE(shared, phrase());

    QByteArray bytes = phrase().toUtf8();
    const QByteArray keep = bytes;
    QByteArray ownBytes = secretCopy(bytes);
    QVERIFY(ownBytes.constData() != keep.constData());
    QVERIFY(overwriteIfSole(ownBytes));
    QCOMPARE(bytes, phrase().toUtf8());

    QVERIFY(secretCopy(QString()).isNull());
}

void TestSecrets::scopedWipesEmptyTheirBuffers()
{
    QString text = phrase();
    QByteArray bytes = phrase().toUtf8();
    try {
        ScopedStringWipe wipeText(text);
        ScopedWipe wipeBytes(bytes);
        throw std::runtime_error("leaving by an error");
    } catch (const std::runtime_error&) {
    }
    QVERIFY(text.isEmpty());
    QVERIFY(bytes.isEmpty());
}

void TestSecrets::coreDumpsAreTurnedOff()
{
    QVERIFY(ProcessHardening::disableCoreDumps());
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_CORE, &limit), 0);
    QCOMPARE(limit.rlim_cur, rlim_t(0));
    QCOMPARE(limit.rlim_max, rlim_t(0));
    QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

QUARVEL_TEST_MAIN(TestSecrets)
#include "tst_secrets.moc"
