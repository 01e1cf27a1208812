#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

// A labelled one-line input field: a caption above a rounded, filled frame (accent border while focused, red border
// and an error line under it while the validator reports an error). A secret field (obscure) hides its text behind
// bullets, has an eye button at its right end that shows and hides it, and asks input methods for no prediction,
// no auto-capitalisation and no learning.
//
// The text lives in the QLineEdit that lineEdit() gives: screens read, set and clear it there.
class AppTextField : public QWidget
{
    Q_OBJECT
public:
    // Gives the error text for a text, or nullopt when the text is valid.
    using Validator = std::function<std::optional<QString>(const QString&)>;

    explicit AppTextField(const QString& label = QString(), QWidget* parent = nullptr);
    ~AppTextField() override;

    void setLabel(const QString& label);
    QString label() const;
    void setHint(const QString& hint);

    // Makes the field a secret one (hidden text, reveal button) or an ordinary one. A new secret field starts hidden.
    void setObscure(bool obscure);
    bool isObscure() const { return m_obscure; }
    // Whether a secret field hides its text right now; only the reveal button changes it.
    bool isObscured() const { return m_obscure && m_obscured; }

    void setValidator(Validator validator);
    // Runs the validator (as a form does on submit) and shows or clears the error under the field. True when valid.
    bool validate();
    // Validates every AppTextField inside form (the form's own fields included); true when all are valid.
    static bool validateAll(QWidget* form);
    // The error shown under the field; empty when none.
    QString errorText() const;
    void clearError();

    // Called with the whole new text after every edit by the user.
    void setOnChanged(std::function<void(const QString&)> onChanged);

    QLineEdit* lineEdit() const { return m_edit; }
    QAbstractButton* revealButton() const;
    QString text() const;
    void setText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyEchoMode();
    void applyAppearance();
    void setErrorText(const QString& text);

    bool m_obscure = false;
    bool m_obscured = true;
    Validator m_validator;
    std::function<void(const QString&)> m_onChanged;
    QString m_error;

    QLabel* m_caption = nullptr;
    QWidget* m_frame = nullptr;
    QLineEdit* m_edit = nullptr;
    QAbstractButton* m_reveal = nullptr;
    QLabel* m_errorLabel = nullptr;
};
