/*
 * Collects the digits of a PIN in a fixed buffer and turns the fourth one into an outcome. When
 * unlocking, the four digits go straight to m_pin; when choosing, they first move to m_first and
 * have to be typed a second time. A filled m_pin blocks further keys until clearEntry() or reset()
 * empties it.
 */
#include "services/pin_entry_model.h"

#include "platform/secrets.h"

#include <algorithm>

PinEntryModel::PinEntryModel(Purpose purpose) : m_purpose(purpose) {}

PinEntryModel::~PinEntryModel()
{
    reset();
}

PinEntryModel::Outcome PinEntryModel::addDigit(const QString& digit)
{
    // isDigit() also accepts digits of other scripts, which all lie above '9', so the second test
    // keeps the PIN to ASCII.
    if (digit.size() != 1 || !digit.front().isDigit() || digit.front().unicode() > '9') {
        return Outcome::Ignored;
    }
    if (m_held || isComplete() || m_count >= kPinLength) {
        return Outcome::Ignored;
    }
    m_digits[static_cast<size_t>(m_count++)] = digit.front();
    m_mismatch = false;
    if (m_count < kPinLength) {
        return Outcome::Changed;
    }
    if (m_purpose == Purpose::Choose && m_step == Step::Enter) {
        m_first = m_digits;
        wipeDigits(m_digits);
        m_count = 0;
        m_step = Step::Confirm;
        return Outcome::Confirming;
    }
    // The step stays Confirm and m_first is kept, so after 1234 then 1243 the user retypes just
    // the confirmation.
    if (m_purpose == Purpose::Choose && m_digits != m_first) {
        wipeDigits(m_digits);
        m_count = 0;
        m_mismatch = true;
        return Outcome::Mismatch;
    }
    complete();
    return Outcome::Complete;
}

PinEntryModel::Outcome PinEntryModel::removeDigit()
{
    if (m_held || isComplete() || m_count == 0) {
        return Outcome::Ignored;
    }
    m_digits[static_cast<size_t>(--m_count)] = QChar();
    return Outcome::Changed;
}

void PinEntryModel::complete()
{
    // Made at its full size in one allocation, so no shorter copy of the PIN is left behind by growing.
    m_pin = QString(m_digits.data(), kPinLength);
}

void PinEntryModel::clearEntry()
{
    wipeString(m_pin);
    wipeDigits(m_digits);
    m_count = 0;
}

// Leaves m_held as it is: a hold ends through setHeld() alone.
void PinEntryModel::reset()
{
    clearEntry();
    wipeDigits(m_first);
    m_step = Step::Enter;
    m_mismatch = false;
}

void PinEntryModel::wipeDigits(Digits& digits)
{
    wipeMemory(digits.data(), sizeof(Digits));
    std::fill(digits.begin(), digits.end(), QChar());
}
