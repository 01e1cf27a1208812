/*
 * Builds a labelled text field: a caption, a rounded frame holding the line edit and a reveal
 * button, and an error line below. The line edit holds the text, while the frame paints the border
 * for it, so changes of focus or error must ask the frame to repaint. Two flags steer secrecy:
 * m_obscure says the field holds a secret, m_obscured that it is masked at the moment, and
 * applyEchoMode() carries both over to the edit and the button. Errors from validate() and from
 * callers go through setErrorText(), which keeps message, label and border together.
 */
#include "widgets/app_text_field.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"
#include "widgets/secret_text_history.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using PaintHelpers::uiFont;

namespace {

constexpr int kPadding = 14;
constexpr qreal kRadius = 12.0;
constexpr int kTextSize = 14;
constexpr int kLineHeight = 21; // 14 at line height 1.5
constexpr int kRevealSize = 20;

// The rounded frame around the line edit; a click on its padding focuses the line edit.
class FieldFrame : public QWidget
{
public:
    explicit FieldFrame(QWidget* parent) : QWidget(parent)
    {
        setCursor(Qt::IBeamCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // 14 above and below a 21-high line makes 49.
        setFixedHeight(kPadding * 2 + kLineHeight);
    }

    // Both are filled in by AppTextField: edit once in its constructor, error in setErrorText(),
    // which must call update() itself because a plain field triggers no repaint.
    QLineEdit* edit = nullptr;
    bool error = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const bool focused = edit && edit->hasFocus();
        qreal penWidth = 1.0;
        QColor borderColor = AppTheme::border();
        // An error outranks focus: a focused field with an error keeps the 1-wide error border.
        if (error) {
            borderColor = AppTheme::error();
        } else if (focused) {
            penWidth = 1.5;
            borderColor = AppTheme::accent();
        }
        // The box shrinks by half the pen (0.75 for the 1.5-wide focus border), so the whole
        // stroke stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(penWidth / 2, penWidth / 2, -penWidth / 2, -penWidth / 2);
        QPainterPath path;
        path.addRoundedRect(box, kRadius, kRadius);
        p.fillPath(path, AppTheme::surface());
        p.setPen(QPen(borderColor, penWidth));
        p.drawPath(path);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (edit) {
            edit->setFocus(Qt::MouseFocusReason);
        }
        QWidget::mousePressEvent(event);
    }
};

// The eye at the right end of a secret field.
class RevealButton : public KitButton
{
public:
    explicit RevealButton(QWidget* parent) : KitButton(KitButton::Role::Button, parent)
    {
        setObjectName(QStringLiteral("revealButton"));
        // Reached with Tab (not with a click, which keeps the focus in the field).
        setFocusPolicy(Qt::TabFocus);
        // 32 by 29, larger than the 20-wide eye, to give the pointer more to hit and leave space
        // for the focus ring.
        setFixedSize(kRevealSize + 12, kLineHeight + 8);
        bindAppearance(this, [this] { rename(); });
    }

    // Shows whether the secret is shown: the eye or the crossed-out eye, and the name of what a press does.
    void setShown(bool shown)
    {
        m_shown = shown;
        rename();
        update();
    }
    bool isShown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF r((width() - kRevealSize) / 2.0, (height() - kRevealSize) / 2.0, kRevealSize, kRevealSize);
        Icons::paint(p, r, m_shown ? Icons::Icon::EyeOff : Icons::Icon::Eye, AppTheme::textMuted());
        if (hasFocus()) {
            Kit::paintFocusRing(p, QRectF(rect()), 8);
        }
    }

private:
    void rename()
    {
        const QString name =
            AppStrings::t(m_shown ? QStringLiteral("field_hide_secret") : QStringLiteral("field_show_secret"));
        setToolTip(name);
        setAccessibleName(name);
    }

    bool m_shown = false;
};

} // namespace

AppTextField::AppTextField(const QString& label, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_caption = new QLabel(label, this);
    m_caption->setObjectName(QStringLiteral("caption"));
    column->addWidget(m_caption);
    column->addSpacing(6);

    auto* frame = new FieldFrame(this);
    m_frame = frame;
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(kPadding, 0, 6, 0);
    row->setSpacing(4);
    m_edit = new QLineEdit(frame);
    m_edit->setFrame(false);
    m_edit->setFixedHeight(kLineHeight + 4);
    // The frame draws the focus border itself, so the macOS ring around the inner edit is turned
    // off.
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    frame->edit = m_edit;
    row->addWidget(m_edit, 1);
    m_reveal = new RevealButton(frame);
    m_reveal->hide();
    row->addWidget(m_reveal);
    // This 8 and the row's right margin of 6 add up to kPadding, matching the left side.
    row->addSpacing(kPadding - 6);
    column->addWidget(frame);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(kPadding, 6, kPadding, 0);
    // A hidden label takes no room in the layout, so the field grows when an error appears and
    // shrinks when it goes.
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    // Focus belongs to the edit, not to the frame that paints the border; the filter is how the
    // frame learns of it.
    m_edit->installEventFilter(this);
    connect(m_reveal, &QAbstractButton::clicked, this, [this] {
        m_obscured = !m_obscured;
        applyEchoMode();
    });
    // textChanged, not textEdited: a screen reader sets the whole text through the accessible editable text, which
    // edits no key at a time, and the page must follow it as it follows typing (the strength heard, the step).
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_onChanged) {
            m_onChanged(text);
        }
    });

    applyEchoMode();
    bindAppearance(this, [this] { applyAppearance(); });
}

AppTextField::~AppTextField()
{
    // A secret should not outlive its field in the line edit's buffers.
    if (m_obscure) {
        m_edit->clear();
    }
}

void AppTextField::setLabel(const QString& label)
{
    m_caption->setText(label);
    // An empty label hides the caption, but the fixed 6 of spacing under it stays.
    m_caption->setVisible(!label.isEmpty());
}

QString AppTextField::label() const
{
    return m_caption->text();
}

void AppTextField::setHint(const QString& hint)
{
    m_edit->setPlaceholderText(hint);
}

void AppTextField::setObscure(bool obscure)
{
    m_obscure = obscure;
    // Masks again on each call, so a secret that was revealed is hidden when the field is set up
    // anew.
    m_obscured = true;
    applyEchoMode();
    // A secret field keeps no undo history: Ctrl+Z must not bring back a secret that was cleared.
    SecretTextHistory::setKeepsNoHistory(m_edit, obscure);
}

// Must run after a change to either flag. A secret field that is revealed (m_obscure true,
// m_obscured false) gets normal echo and the crossed-out eye; a plain field gets normal echo and
// no button, whatever m_obscured says.
void AppTextField::applyEchoMode()
{
    m_reveal->setVisible(m_obscure);
    // RevealButton is local to this file and has no Q_OBJECT, so qobject_cast cannot find it. The
    // cast relies on the constructor having put exactly that type in m_reveal; the same goes for
    // FieldFrame in m_frame.
    static_cast<RevealButton*>(m_reveal)->setShown(m_obscure && !m_obscured);
    // setEchoMode() rewrites the input method hints, so the secret field's hints are set after it, in both states.
    m_edit->setEchoMode(m_obscure && m_obscured ? QLineEdit::Password : QLineEdit::Normal);
    Qt::InputMethodHints hints = m_edit->inputMethodHints();
    const Qt::InputMethodHints secret = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    // Adds or removes just the three secret hints and leaves the others as setEchoMode() left
    // them.
    hints = m_obscure ? (hints | secret) : (hints & ~secret);
    m_edit->setInputMethodHints(hints);
}

void AppTextField::setValidator(Validator validator)
{
    m_validator = std::move(validator);
}

// Runs the validator on the current text and shows the result; nullopt, or no validator, means
// valid and clears an earlier error. An empty string returned as the error still fails the field,
// but shows neither message nor error border.
bool AppTextField::validate()
{
    std::optional<QString> error;
    if (m_validator) {
        error = m_validator(m_edit->text());
    }
    setErrorText(error.value_or(QString()));
    return !error.has_value();
}

bool AppTextField::validateAll(QWidget* form)
{
    bool valid = true;
    QList<AppTextField*> fields = form->findChildren<AppTextField*>();
    // findChildren() does not return the object it is called on, so a form that is itself a field
    // is added by hand. The form must not be null.
    if (auto* self = qobject_cast<AppTextField*>(form)) {
        fields.prepend(self);
    }
    for (AppTextField* field : fields) {
        // validate() stands on the left so that it runs even after a failure: if the second of
        // three fields fails, the third is still checked and shows its own error.
        valid = field->validate() && valid;
    }
    return valid;
}

QString AppTextField::errorText() const
{
    return m_error;
}

void AppTextField::clearError()
{
    setErrorText(QString());
}

void AppTextField::setErrorText(const QString& text)
{
    m_error = text;
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(!text.isEmpty());
    static_cast<FieldFrame*>(m_frame)->error = !text.isEmpty();
    m_frame->update();
}

// Holds one callback: a new one replaces the old, and an empty function turns it off.
void AppTextField::setOnChanged(std::function<void(const QString&)> onChanged)
{
    m_onChanged = std::move(onChanged);
}

QAbstractButton* AppTextField::revealButton() const
{
    // The button exists in a plain field too, just hidden; callers get null there.
    return m_obscure ? m_reveal : nullptr;
}

QString AppTextField::text() const
{
    return m_edit->text();
}

// QLineEdit emits textChanged here as well when the text differs, so onChanged also runs for text
// set by the program. A callback that calls setText() re-enters itself.
void AppTextField::setText(const QString& text)
{
    m_edit->setText(text);
}

bool AppTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // update() just schedules the paint, and paintEvent() asks the edit for its focus then.
        // The event is not consumed, so the edit still handles it.
        m_frame->update();
    }
    return QWidget::eventFilter(watched, event);
}

void AppTextField::applyAppearance()
{
    PaintHelpers::setLabelStyle(m_caption, uiFont(12, QFont::DemiBold, 0.5), AppTheme::textSecondary());

    m_edit->setFont(uiFont(kTextSize));
    QPalette editPalette = m_edit->palette();
    // A transparent base lets the frame's rounded surface show through; an opaque one would paint
    // a rectangle over it.
    editPalette.setColor(QPalette::Base, Qt::transparent);
    editPalette.setColor(QPalette::Window, Qt::transparent);
    editPalette.setColor(QPalette::Text, AppTheme::textPrimary());
    editPalette.setColor(QPalette::PlaceholderText, AppTheme::textMuted());
    editPalette.setColor(QPalette::Highlight, PaintHelpers::withOpacity(AppTheme::accent(), 0.35));
    editPalette.setColor(QPalette::HighlightedText, AppTheme::textPrimary());
    m_edit->setPalette(editPalette);

    PaintHelpers::setLabelStyle(m_errorLabel, uiFont(12), AppTheme::error());

    m_frame->update();
    m_reveal->update();
}
