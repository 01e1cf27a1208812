/*
 * Takes a PIN twice on a keypad and has it stored. Each key press goes into a PinEntryModel, whose
 * outcome decides whether the press is dropped, just shown, or completes the entry and starts the
 * asynchronous store. The widgets hold no state of their own to keep in step: refresh() derives
 * title, dots and message from the model and the two save-failure fields. The store's continuation
 * comes back in the dialog's context, where it either shows the failure or runs the callback and
 * closes the dialog.
 */
#include "screens/pin_setup_dialog.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "services/pin_service.h"
#include "services/secure_store_messages.h"
#include "widgets/appearance.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"
#include "widgets/pin_pad.h"

#include <QAbstractButton>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

constexpr int kDialogWidth = 400;
constexpr qreal kRadius = 20.0;

// The dial-pad picture of the header.
class DialpadIcon : public QWidget
{
public:
    explicit DialpadIcon(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Icons::paint(p, QRectF(rect()), Icons::Icon::Dialpad, AppTheme::accent());
    }
};

class CloseButton : public QAbstractButton
{
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("closeButton"));
        // Has Qt repaint the button as the pointer enters and leaves; paintEvent() reads
        // underMouse() and would otherwise show a stale disc.
        setAttribute(Qt::WA_Hover, true);
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(AppTheme::textPrimary(), 0.06));
            // The inset of one pixel leaves a disc of 30 in the button of 32, so its smoothed edge
            // is not clipped.
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        // Centred by hand: 6 + 20 + 6 makes the button's 32.
        Icons::paint(p, QRectF(6, 6, 20, 20), Icons::Icon::Close, AppTheme::textMuted());
    }
};

} // namespace

PinSetupDialog::PinSetupDialog(std::function<void()> onPinSet, QWidget* parent)
    : QDialog(parent), m_onPinSet(std::move(onPinSet))
{
    setObjectName(QStringLiteral("pinSetupDialog"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Leaves the corners outside the rounded face see-through; paintEvent() draws the face itself.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setModal(true);
    setFixedWidth(kDialogWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 20, 24);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new DialpadIcon(this), 0, Qt::AlignVCenter);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setWordWrap(true);
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    m_close = new CloseButton(this);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(24);

    m_dots = new PinPad::PinDots(PinPad::PinDots::Metrics{14, 12, 18, 120, false}, this);
    column->addWidget(m_dots, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    m_message = new PinPad::FadeText(200, this);
    m_message->setObjectName(QStringLiteral("mismatchText"));
    column->addWidget(m_message);
    column->addSpacing(10);
    m_numpad = new PinPad::DialogNumpad(this);
    m_numpad->setObjectName(QStringLiteral("numpad"));
    column->addWidget(m_numpad, 0, Qt::AlignHCenter);

    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_numpad, &PinPad::DialogNumpad::digitPressed, this, [this](const QString& d) { onDigit(d); });
    connect(m_numpad, &PinPad::DialogNumpad::deletePressed, this, [this] { onDelete(); });
    // Bound last, because refresh() dereferences m_title, m_dots and m_message.
    bindAppearance(this, [this] { refresh(); });
}

void PinSetupDialog::onDigit(const QString& digit)
{
    // A complete entry keeps further digits out, also while the PIN is being stored.
    const PinEntryModel::Outcome outcome = m_entry.addDigit(digit);
    if (outcome == PinEntryModel::Outcome::Ignored) {
        return;
    }
    // Cleared before refresh(), so the old save error leaves the dots and the message in the same
    // pass that shows the new digit.
    m_saveFailed = false;
    refresh();
    if (outcome != PinEntryModel::Outcome::Complete) {
        return;
    }
    // Taking the future itself, not its value, lets the continuation run after a failed store too.
    // With this as context it runs on the dialog's thread and is dropped if the dialog is
    // destroyed first.
    PinService::setPinAsync(m_entry.pin()).then(this, [this](QFuture<void> stored) {
        try {
            stored.waitForFinished(); // rethrows a failure of the store
        } catch (...) {
            // Nothing was stored: the dialog stays open and the confirmation can be typed again.
            m_entry.clearEntry();
            m_saveFailed = true;
            m_saveError = SecureStoreMessages::describe(std::current_exception());
            refresh();
            return;
        }
        m_entry.reset();
        // An empty std::function throws when called, and the constructor accepts one.
        if (m_onPinSet) {
            m_onPinSet();
        }
        // The dialog may have been closed while the store was running; accept() would then report
        // a second result.
        if (isVisible()) {
            accept();
        }
    });
}

// Leaves m_saveFailed alone: after a failed save the message stays until the next accepted digit.
void PinSetupDialog::onDelete()
{
    if (m_entry.removeDigit() != PinEntryModel::Outcome::Ignored) {
        refresh();
    }
}

void PinSetupDialog::refresh()
{
    PaintHelpers::setLabelStyle(m_title, uiFont(15, QFont::Bold), AppTheme::textPrimary());
    m_title->setText(
        AppStrings::t(step() == 0 ? QStringLiteral("settings_pin_choose") : QStringLiteral("settings_pin_confirm")));
    // A complete entry shows all its dots filled for as long as the store runs.
    m_dots->setCount(m_entry.isComplete() ? PinEntryModel::kPinLength : m_entry.count());
    m_dots->setError(m_entry.mismatch() || m_saveFailed);
    m_message->setTextFont(uiFont(13, QFont::DemiBold));
    m_message->setColour(AppTheme::error());
    // A failed save outranks a mismatch. With neither, the old text is kept and setShown() below
    // hides it.
    if (m_saveFailed) {
        m_message->setText(m_saveError.isEmpty() ? AppStrings::t(QStringLiteral("pin_save_failed")) : m_saveError);
    } else if (m_entry.mismatch()) {
        m_message->setText(AppStrings::t(QStringLiteral("settings_pin_mismatch")));
    }
    m_message->setShown(m_entry.mismatch() || m_saveFailed);
    update();
}

void PinSetupDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel inwards centres the border's 1-pixel line on the outermost pixels: at a width
    // of 400 it runs from 0.5 to 399.5.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(face, kRadius, kRadius);
    p.fillPath(path, AppTheme::surface());
    p.setPen(QPen(AppTheme::border(), 1.0));
    p.drawPath(path);
}
