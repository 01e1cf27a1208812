/*
 * Feeds strings of key presses to PinEntryModel and checks what it reports afterwards. The
 * table-driven test gives a fresh model one string per row; the other tests keep one model through
 * several strings and clear, reset or hold it in between. Both go through one helper that returns
 * only the last key's outcome, so the effect of earlier keys shows only in that outcome and in the
 * state left behind.
 */
#include "services/pin_entry_model.h"
#include "test_support.h"

// The keypad steps shared by the lock screen, the lock set-up screen and the PIN set-up dialog, without widgets.
class TestPinEntryModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keys_data();
    void keys();
    void unlockCompletesAtTheFourthDigitAndHolds();
    void chooseConfirmsMismatchesAndCompletes();
    void clearEntryKeepsTheFirstPin();
    void heldEntryIgnoresKeys();
};

namespace {

using Outcome = PinEntryModel::Outcome;
using Step = PinEntryModel::Step;

// Types keys: a digit, or "<" for the delete key. Gives the outcome of the last key.
Outcome press(PinEntryModel& entry, const QString& keys)
{
    // An empty string presses nothing and gives Ignored. Characters are passed on unchecked, so a
    // row can try one that is not a digit.
    Outcome last = Outcome::Ignored;
    for (const QChar key : keys) {
        last = key == QLatin1Char('<') ? entry.removeDigit() : entry.addDigit(QString(key));
    }
    return last;
}

} // namespace

// addColumn and QFETCH need these types known to Qt's meta-type system. The macro must stand at
// global scope, outside the namespace above, and before the first use.
Q_DECLARE_METATYPE(PinEntryModel::Purpose)
Q_DECLARE_METATYPE(PinEntryModel::Outcome)
Q_DECLARE_METATYPE(PinEntryModel::Step)

void TestPinEntryModel::keys_data()
{
    QTest::addColumn<PinEntryModel::Purpose>("purpose");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<PinEntryModel::Outcome>("last");
    QTest::addColumn<PinEntryModel::Step>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("mismatch");
    QTest::addColumn<QString>("pin");

    const auto unlock = PinEntryModel::Purpose::Unlock;
    const auto choose = PinEntryModel::Purpose::Choose;
    QTest::newRow("one digit") << unlock << "7" << Outcome::Changed << Step::Enter << 1 << false << "";
    QTest::newRow("three, then delete") << unlock << "123<" << Outcome::Changed << Step::Enter << 2 << false << "";
    QTest::newRow("delete with nothing typed") << unlock << "<" << Outcome::Ignored << Step::Enter << 0 << false << "";
    QTest::newRow("unlock: four digits") << unlock << "2580" << Outcome::Complete << Step::Enter << 4 << false
                                         << "2580";
    QTest::newRow("unlock: a fifth digit")
        << unlock << "25801" << Outcome::Ignored << Step::Enter << 4 << false << "2580";
    QTest::newRow("unlock: delete when complete")
        << unlock << "2580<" << Outcome::Ignored << Step::Enter << 4 << false << "2580";
    // The fourth digit moves the model on by itself: the count falls back to 0 for the second
    // typing, and pin() stays empty because nothing is confirmed yet.
    QTest::newRow("choose: first PIN") << choose << "2580" << Outcome::Confirming << Step::Confirm << 0 << false << "";
    QTest::newRow("choose: edit before the fourth")
        << choose << "259<80" << Outcome::Confirming << Step::Confirm << 0 << false << "";
    // 2580 moves the model to Confirm, where the 1 is the first digit. The first delete removes
    // that 1; the second finds nothing, is ignored and does not go back to Enter.
    QTest::newRow("choose: delete cannot reach the first PIN")
        << choose << "25801<<" << Outcome::Ignored << Step::Confirm << 0 << false << "";
    QTest::newRow("choose: mismatch") << choose << "25802581" << Outcome::Mismatch << Step::Confirm << 0 << true << "";
    // 2580 followed by 2581 gives the mismatch; the 9 after them lowers the flag and counts as the
    // first digit of a new try.
    QTest::newRow("choose: a digit clears the mismatch")
        << choose << "258025819" << Outcome::Changed << Step::Confirm << 1 << false << "";
    QTest::newRow("choose: match") << choose << "25802580" << Outcome::Complete << Step::Confirm << 4 << false
                                   << "2580";
    QTest::newRow("choose: match after a mismatch")
        << choose << "258011112580" << Outcome::Complete << Step::Confirm << 4 << false << "2580";
    QTest::newRow("choose: a fifth digit")
        << choose << "258025807" << Outcome::Ignored << Step::Confirm << 4 << false << "2580";
    QTest::newRow("not a digit") << unlock << "a" << Outcome::Ignored << Step::Enter << 0 << false << "";
}

void TestPinEntryModel::keys()
{
    QFETCH(PinEntryModel::Purpose, purpose);
    QFETCH(QString, keys);
    QFETCH(PinEntryModel::Outcome, last);
    QFETCH(PinEntryModel::Step, step);
    QFETCH(int, count);
    QFETCH(bool, mismatch);
    QFETCH(QString, pin);

    PinEntryModel entry(purpose);
    QCOMPARE(press(entry, keys), last);
    QCOMPARE(entry.step(), step);
    QCOMPARE(entry.count(), count);
    QCOMPARE(entry.mismatch(), mismatch);
    QCOMPARE(entry.pin(), pin);
    // pin() gives text only for a complete entry: after "7" the count is 1 but the PIN is still
    // empty. An empty expected PIN therefore also means incomplete.
    QCOMPARE(entry.isComplete(), !pin.isEmpty());
}

void TestPinEntryModel::unlockCompletesAtTheFourthDigitAndHolds()
{
    PinEntryModel entry(PinEntryModel::Purpose::Unlock);
    QCOMPARE(press(entry, QStringLiteral("123")), Outcome::Changed);
    // The digits of the earlier call are still there, so this single key is the fourth.
    QCOMPARE(press(entry, QStringLiteral("4")), Outcome::Complete);
    QCOMPARE(entry.count(), PinEntryModel::kPinLength);
    // After the check: empty again, and a new PIN can be typed.
    entry.clearEntry();
    QCOMPARE(entry.count(), 0);
    QVERIFY(entry.pin().isEmpty());
    QCOMPARE(press(entry, QStringLiteral("9876")), Outcome::Complete);
    QCOMPARE(entry.pin(), QStringLiteral("9876"));
}

void TestPinEntryModel::chooseConfirmsMismatchesAndCompletes()
{
    PinEntryModel entry(PinEntryModel::Purpose::Choose);
    QCOMPARE(press(entry, QStringLiteral("1357")), Outcome::Confirming);
    QCOMPARE(press(entry, QStringLiteral("1358")), Outcome::Mismatch);
    QVERIFY(entry.mismatch());
    // The step stays: the first PIN must be typed again, and only it completes.
    QCOMPARE(press(entry, QStringLiteral("1358")), Outcome::Mismatch);
    QCOMPARE(press(entry, QStringLiteral("1357")), Outcome::Complete);
    QCOMPARE(entry.pin(), QStringLiteral("1357"));

    // Unlike clearEntry(), this also forgets the first PIN. The next four digits therefore give
    // Confirming, where a kept 1357 would make them a mismatch.
    entry.reset();
    QCOMPARE(entry.step(), Step::Enter);
    QVERIFY(entry.pin().isEmpty());
    QCOMPARE(press(entry, QStringLiteral("0000")), Outcome::Confirming);
    QCOMPARE(press(entry, QStringLiteral("0000")), Outcome::Complete);
}

// A store that failed: the confirmation is typed again against the same first PIN.
void TestPinEntryModel::clearEntryKeepsTheFirstPin()
{
    PinEntryModel entry(PinEntryModel::Purpose::Choose);
    press(entry, QStringLiteral("24682468"));
    QVERIFY(entry.isComplete());
    entry.clearEntry();
    QCOMPARE(entry.step(), Step::Confirm);
    // Mismatch shows that 1111 was compared with the kept 2468; taken as a new first PIN, it would
    // have given Confirming.
    QCOMPARE(press(entry, QStringLiteral("1111")), Outcome::Mismatch);
    QCOMPARE(press(entry, QStringLiteral("2468")), Outcome::Complete);
}

void TestPinEntryModel::heldEntryIgnoresKeys()
{
    PinEntryModel entry(PinEntryModel::Purpose::Unlock);
    press(entry, QStringLiteral("12"));
    // Holding blocks both digits and delete but keeps what was typed: 12 survives, so 34 after the
    // release completes 1234.
    entry.setHeld(true);
    QCOMPARE(press(entry, QStringLiteral("3")), Outcome::Ignored);
    QCOMPARE(press(entry, QStringLiteral("<")), Outcome::Ignored);
    QCOMPARE(entry.count(), 2);
    entry.setHeld(false);
    QCOMPARE(press(entry, QStringLiteral("34")), Outcome::Complete);
    QCOMPARE(entry.pin(), QStringLiteral("1234"));
}

QUARVEL_TEST_MAIN(TestPinEntryModel)
#include "tst_pin_entry_model.moc"
