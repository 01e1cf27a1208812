#include "screens/pin_setup_dialog.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "l10n/store_messages.h"
#include "services/pin_service.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/dialog_frame.h"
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

class CloseButton : public KitButton
{
public:
    explicit CloseButton(QWidget* parent) : KitButton(KitButton::Role::Button, parent)
    {
        setObjectName(QStringLiteral("closeButton"));
        setFixedSize(32, 32);
        bindAppearance(this, [this] {
            setToolTip(AppStrings::t(QStringLiteral("pin_dialog_close")));
            setAccessibleName(toolTip());
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(AppTheme::textPrimary(), 0.06));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        Icons::paint(p, QRectF(6, 6, 20, 20), Icons::Icon::Close, AppTheme::textMuted());
        if (hasFocus()) {
            Kit::paintFocusRing(p, QRectF(rect()), 16);
        }
    }
};

} // namespace

PinSetupDialog::PinSetupDialog(std::function<void()> onPinSet, QWidget* parent)
    : QDialog(parent), m_onPinSet(std::move(onPinSet))
{
    setObjectName(QStringLiteral("pinSetupDialog"));
    m_frame = DialogFrame::install(this, kRadius);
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
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("storeProblemText"));
    m_problem->setWordWrap(true);
    m_problem->setAlignment(Qt::AlignCenter);
    m_problem->hide();
    column->addWidget(m_problem);
    column->addSpacing(10);
    m_numpad = new PinPad::DialogNumpad(this);
    m_numpad->setObjectName(QStringLiteral("numpad"));
    column->addWidget(m_numpad, 0, Qt::AlignHCenter);

    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_numpad, &PinPad::DialogNumpad::digitPressed, this, [this](const QString& d) { onDigit(d); });
    connect(m_numpad, &PinPad::DialogNumpad::deletePressed, this, [this] { onDelete(); });
    bindAppearance(this, [this] { refresh(); });
}

void PinSetupDialog::onDigit(const QString& digit)
{
    // A complete entry keeps further digits out, also while the PIN is being stored.
    const PinEntryModel::Outcome outcome = m_entry.addDigit(digit);
    if (outcome == PinEntryModel::Outcome::Ignored) {
        return;
    }
    m_saveFailed = false;
    refresh();
    if (outcome != PinEntryModel::Outcome::Complete) {
        return;
    }
    PinService::setPinAsync(m_entry.pin()).then(this, [this](QFuture<void> stored) {
        try {
            stored.waitForFinished(); // rethrows a failure of the store
        } catch (...) {
            // Nothing was stored: the dialog says why, stays open, and the confirmation can be typed again.
            m_entry.clearEntry();
            m_saveFailed = true;
            m_saveProblem = StoreMessages::describe(std::current_exception());
            refresh();
            return;
        }
        m_entry.reset();
        if (m_onPinSet) {
            m_onPinSet();
        }
        if (isVisible()) {
            accept();
        }
    });
}

void PinSetupDialog::onDelete()
{
    if (m_entry.removeDigit() != PinEntryModel::Outcome::Ignored) {
        refresh();
    }
}

void PinSetupDialog::refresh()
{
    PaintHelpers::setLabelStyle(m_title, uiFont(15, QFont::Bold), AppTheme::textPrimary());
    const QString title =
        AppStrings::t(step() == 0 ? QStringLiteral("settings_pin_choose") : QStringLiteral("settings_pin_confirm"));
    if (title != m_title->text()) {
        m_title->setText(title);
        setAccessibleName(title);
        Kit::announce(m_title); // the step has changed: "Confirm your PIN"
    }
    m_dots->setCount(m_entry.isComplete() ? PinEntryModel::kPinLength : m_entry.count());
    m_dots->setError(m_entry.mismatch() || m_saveFailed);
    m_message->setTextFont(uiFont(13, QFont::DemiBold));
    m_message->setColour(AppTheme::error());
    if (m_entry.mismatch()) {
        m_message->setText(AppStrings::t(QStringLiteral("settings_pin_mismatch")));
    }
    m_message->setShown(m_entry.mismatch() && !m_saveFailed);
    // What went wrong with the store is told in full: it names a file and what to do, more than the one line above.
    PaintHelpers::setLabelStyle(m_problem, uiFont(12, QFont::DemiBold), AppTheme::error());
    m_problem->setText(m_saveProblem);
    m_problem->setVisible(m_saveFailed);
    update();
}

void PinSetupDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The digits can be typed at once; Tab reaches the close button.
    m_numpad->setFocus(Qt::OtherFocusReason);
}

void PinSetupDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_frame->paintFace(p, AppTheme::surface(), AppTheme::border());
}
