#pragma once

#include "widgets/icons.h"

#include <QColor>
#include <QDialog>

#include <functional>

class KitCheckBox;
class QLabel;
class DialogButton;
class DialogFrame;

// A modal question with two answers: an icon tile and a title, a message, optionally an "I understand" check box,
// and the buttons Cancel and Confirm. Escape and the Cancel button reject it; Confirm accepts it. With a check box,
// Confirm is enabled only while the box is ticked. Open it with open() and listen to finished(): the page keeps
// running while it is shown, and a page that is gone drops the answer.
class ConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    struct Content
    {
        Icons::Icon icon = Icons::Icon::Alert;
        std::function<QColor()> accent; // the icon and the Confirm button
        std::function<QColor()> soft;   // the icon's tile
        QString title;
        QString message;
        QString checkText; // empty: no check box
        QString cancelText;
        QString confirmText;
    };

    explicit ConfirmDialog(Content content, QWidget* parent);

    // Makes Confirm call handler instead of closing the dialog: the caller closes it when its work is done (a deletion
    // that the dialog waits for).
    void setConfirmHandler(std::function<void()> handler) { m_onConfirm = std::move(handler); }
    // Disables both buttons and the check box while the answer is being carried out.
    void setBusy(bool busy);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    // Null when the dialog has no check box.
    KitCheckBox* checkBox() const { return m_check; }
    DialogButton* cancelButton() const { return m_cancel; }
    DialogButton* confirmButton() const { return m_confirm; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content m_content;
    DialogFrame* m_frame = nullptr;
    std::function<void()> m_onConfirm;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    KitCheckBox* m_check = nullptr;
    DialogButton* m_cancel = nullptr;
    DialogButton* m_confirm = nullptr;
};
