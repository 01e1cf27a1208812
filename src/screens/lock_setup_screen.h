#pragma once

#include "services/pin_entry_model.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace PinPad {
class FadeText;
class Numpad;
class PinDots;
class ScreenColumn;
} // namespace PinPad

// The first-run step that chooses the unlock PIN: typed twice on the keypad, then stored, auto-lock switched on, and
// onDone called. There is no skip and no way back; a second entry that differs starts the confirmation again.
class LockSetupScreen : public QWidget
{
    Q_OBJECT
public:
    explicit LockSetupScreen(std::function<void()> onDone, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void applyCompact(bool compact);
    void onDigit(const QString& digit);
    void onDelete();
    void savePin();
    // why: the secure store's words for the failure, or empty.
    void saveFailed(const QString& why);
    QString subtitle() const;
    void refresh();

    std::function<void()> m_onDone;
    PinEntryModel m_entry{PinEntryModel::Purpose::Choose};
    bool m_saving = false;
    bool m_saveFailed = false;
    QString m_saveError;

    std::unique_ptr<PinPad::ScreenColumn> m_column;
    QLabel* m_subtitle = nullptr;
    PinPad::PinDots* m_dots = nullptr;
    PinPad::FadeText* m_message = nullptr;
    PinPad::Numpad* m_numpad = nullptr;
};
