/*
 * Lays out a modal question with an icon tile, texts, an optional check box and two buttons, and
 * turns a click into a result or a call to the caller's handler. The constructor builds everything
 * once; afterwards setBusy() and the appearance function work on the same widgets. When there is a
 * check box, its tick governs Confirm in its toggled signal, in the click handler and in
 * setBusy(), so a change to that rule has to be made in all three. Colours come in as functions
 * and are asked while painting, so a repaint is enough to follow the theme.
 */
#include "widgets/confirm_dialog.h"

#include "app_theme.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/dialog_frame.h"
#include "widgets/flat_buttons.h"
#include "widgets/paint_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kDialogWidth = 440;
constexpr qreal kRadius = 20.0;

// The icon on its rounded tile.
class IconTile : public QWidget
{
public:
    // Either function may be empty: paintEvent() then falls back to the theme's accent colours.
    IconTile(Icons::Icon icon, std::function<QColor()> colour, std::function<QColor()> soft, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_colour(std::move(colour)), m_soft(std::move(soft))
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(m_soft ? m_soft() : AppTheme::accentSoft());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The 22-pixel icon sits centred on the 40-pixel tile: (40 - 22) / 2 = 9 on each side.
        Icons::paint(p, QRectF(9, 9, 22, 22), m_icon, m_colour ? m_colour() : AppTheme::accent());
    }

private:
    Icons::Icon m_icon;
    std::function<QColor()> m_colour;
    std::function<QColor()> m_soft;
};

} // namespace

// content is moved from here, so everything below must read m_content.
ConfirmDialog::ConfirmDialog(Content content, QWidget* parent) : QDialog(parent), m_content(std::move(content))
{
    setObjectName(QStringLiteral("confirmDialog"));
    m_frame = DialogFrame::install(this, kRadius);
    setModal(true);
    setFixedWidth(kDialogWidth);
    setAccessibleName(m_content.title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 22);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconTile(m_content.icon, m_content.accent, m_content.soft, this));
    m_title = new QLabel(m_content.title, this);
    m_title->setObjectName(QStringLiteral("confirmTitle"));
    header->addWidget(m_title, 1);
    column->addLayout(header);

    m_message = new QLabel(m_content.message, this);
    m_message->setObjectName(QStringLiteral("confirmMessage"));
    m_message->setWordWrap(true);
    // Plain text shows a message holding < or & as it is written, instead of reading it as markup.
    m_message->setTextFormat(Qt::PlainText);
    column->addWidget(m_message);

    m_cancel = new DialogButton(m_content.cancelText, {}, this);
    m_cancel->setObjectName(QStringLiteral("confirmCancel"));
    m_confirm = new DialogButton(m_content.confirmText, m_content.accent, this);
    m_confirm->setObjectName(QStringLiteral("confirmAccept"));
    // Enter answers only the button that has the focus: a destructive answer is never the default.
    m_cancel->setAutoDefault(true);
    m_confirm->setAutoDefault(true);
    m_cancel->setDefault(true);

    if (!m_content.checkText.isEmpty()) {
        // The kit's check box: its box and tick are painted in the theme's colours, plainly visible in every theme.
        m_check = new KitCheckBox(m_content.checkText, this);
        m_check->setObjectName(QStringLiteral("confirmCheck"));
        m_check->setChecked(false);
        m_check->setTickColour(m_content.accent);
        // Its one-line width must not widen the dialog's layout: the message would be measured at that width and
        // then cut at the dialog's own.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A new policy starts without the height-for-width flag that KitCheckBox gave its own, so
        // it is set again.
        policy.setHeightForWidth(true);
        m_check->setSizePolicy(policy);
        column->addWidget(m_check);
        // The box starts unticked and toggled() reports changes only, so the starting state has to
        // be set by hand.
        m_confirm->setEnabled(false);
        connect(m_check, &QAbstractButton::toggled, m_confirm, &QWidget::setEnabled);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addSpacing(6);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // Tested again here, since confirmButton() hands the button out and its enabled state can
        // be changed elsewhere.
        if (m_check != nullptr && !m_check->isChecked()) {
            return;
        }
        if (m_onConfirm) {
            m_onConfirm();
            return;
        }
        accept();
    });

    // Bound after the labels and the check box exist, because the function uses them.
    bindAppearance(this, [this] {
        PaintHelpers::setLabelStyle(m_title, AppTheme::font(17, QFont::Bold), AppTheme::textPrimary());
        PaintHelpers::setLabelStyle(m_message, AppTheme::font(13), AppTheme::textSecondary());
        if (m_check != nullptr) {
            m_check->setFont(AppTheme::font(13));
        }
        update();
    });
    // An Enter pressed straight after opening therefore lands on Cancel.
    m_cancel->setFocus(Qt::OtherFocusReason);
}

// Leaving the busy state does not simply enable Confirm: setBusy(false) with an unticked box keeps
// it disabled. The box is disabled during the work because its toggled signal enables Confirm
// directly.
void ConfirmDialog::setBusy(bool busy)
{
    m_cancel->setEnabled(!busy);
    m_confirm->setEnabled(!busy && (m_check == nullptr || m_check->isChecked()));
    if (m_check != nullptr) {
        m_check->setEnabled(!busy);
    }
}

void ConfirmDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_frame->paintFace(p, AppTheme::surface(), AppTheme::border());
}
