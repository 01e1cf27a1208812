#pragma once

#include <QChar>
#include <QString>

#include <array>

// The steps of typing a PIN on a keypad, without any widget: for unlocking (one entry, then a check) and for
// choosing a new PIN (an entry, the same again to confirm it, then a mismatch or a PIN to store). The lock screen, the
// lock set-up screen and the PIN set-up dialog show its state and act on what each key press gave.
//
// A complete entry holds itself: further keys are ignored until the screen has checked or stored the PIN and calls
// clearEntry() (or reset()). The digits live in fixed buffers of the entry and are wiped whenever they are dropped.
class PinEntryModel
{
public:
    static constexpr int kPinLength = 4;

    enum class Purpose { Unlock, Choose };
    enum class Step { Enter, Confirm };

    // What one key press did.
    enum class Outcome {
        Ignored,    // not a digit, the entry is complete or held, or nothing to delete
        Changed,    // a digit more or one fewer; the entry is not complete
        Confirming, // choosing: the first PIN is in, and the same is now typed again
        Mismatch,   // choosing: the confirmation differed and was cleared; the first PIN stays
        Complete,   // a PIN is ready in pin(): to check (unlocking) or to store (choosing)
    };

    explicit PinEntryModel(Purpose purpose);
    ~PinEntryModel();
    PinEntryModel(const PinEntryModel&) = delete;
    PinEntryModel& operator=(const PinEntryModel&) = delete;

    // One key: a digit "0" to "9".
    Outcome addDigit(const QString& digit);
    // The delete key: removes the last digit of the current step (never one of the first PIN).
    Outcome removeDigit();

    // Holds the entry (keys ignored) while the screen cannot take digits, e.g. during a lockout.
    void setHeld(bool held) { m_held = held; }
    bool isHeld() const { return m_held; }

    // The complete PIN while the entry is complete, else empty. Valid until clearEntry() or reset().
    const QString& pin() const { return m_pin; }

    // Drops the digits of the current step (after a check, or a store that failed); a first PIN stays.
    void clearEntry();
    // Back to the first step with nothing typed.
    void reset();

    Step step() const { return m_step; }
    int count() const { return m_count; }
    bool isComplete() const { return !m_pin.isEmpty(); }
    // The last confirmation differed from the first PIN; cleared by the next digit.
    bool mismatch() const { return m_mismatch; }

private:
    using Digits = std::array<QChar, kPinLength>;

    void wipeDigits(Digits& digits);
    void complete();

    Purpose m_purpose;
    Step m_step = Step::Enter;
    Digits m_digits{};
    int m_count = 0;
    Digits m_first{};
    QString m_pin;
    bool m_mismatch = false;
    bool m_held = false;
};
