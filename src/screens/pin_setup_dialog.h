#pragma once

#include "services/pin_entry_model.h"

#include <QDialog>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;

namespace PinPad {
class DialogNumpad;
class FadeText;
class PinDots;
} // namespace PinPad

// The settings screen's dialog that sets or changes the PIN: a 4-digit PIN typed twice on a small keypad. When both
// entries match the PIN is stored (replacing any old one and clearing its lockout), onPinSet runs and the dialog
// closes with Accepted. Closing it (the x button, Escape) stores nothing. Auto-lock is left as it is.
//
// Open it with open() or exec(); set Qt::WA_DeleteOnClose if the dialog should go away by itself.
class PinSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PinSetupDialog(std::function<void()> onPinSet, QWidget* parent = nullptr);

    // 0 while choosing the PIN, 1 while confirming it.
    int step() const { return m_entry.step() == PinEntryModel::Step::Enter ? 0 : 1; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onDigit(const QString& digit);
    void onDelete();
    void refresh();

    std::function<void()> m_onPinSet;
    PinEntryModel m_entry{PinEntryModel::Purpose::Choose};
    bool m_saveFailed = false;
    QString m_saveError; // why, when the secure store said

    QLabel* m_title = nullptr;
    QAbstractButton* m_close = nullptr;
    PinPad::PinDots* m_dots = nullptr;
    PinPad::FadeText* m_message = nullptr;
    PinPad::DialogNumpad* m_numpad = nullptr;
};
