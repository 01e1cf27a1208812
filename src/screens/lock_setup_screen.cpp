#include "screens/lock_setup_screen.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "services/auto_lock_service.h"
#include "services/pin_service.h"
#include "widgets/appearance.h"
#include "widgets/paint_helpers.h"
#include "widgets/pin_pad.h"

#include <QFuture>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using PaintHelpers::uiFont;

namespace {

constexpr int kCompactHeight = 520;
constexpr int kSubtitleWidth = 280;

void setLabelStyle(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

LockSetupScreen::LockSetupScreen(std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("lockSetupScreen"));
    build();
    bindAppearance(this, [this] { refresh(); });
}

LockSetupScreen::~LockSetupScreen()
{
    PinPad::wipe(m_entered);
    PinPad::wipe(m_first);
}

void LockSetupScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setSpacing(0);
    column->addStretch(1);

    m_brand = new PinPad::BrandCircle(true, page);
    column->addWidget(m_brand, 0, Qt::AlignHCenter);
    m_gapBrandName = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(m_gapBrandName);
    m_name = new QLabel(QStringLiteral("Quarvel"), page);
    column->addWidget(m_name, 0, Qt::AlignHCenter);
    m_gapNameSubtitle = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(m_gapNameSubtitle);
    m_subtitle = new QLabel(page);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFixedWidth(kSubtitleWidth);
    column->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    m_gapSubtitleDots = new QSpacerItem(0, 32, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(m_gapSubtitleDots);

    m_dots = new PinPad::PinDots(PinPad::PinDots::Metrics{}, page);
    column->addWidget(m_dots, 0, Qt::AlignHCenter);
    m_gapDotsMessage = new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(m_gapDotsMessage);

    m_message = new PinPad::FadeText(200, page);
    m_message->setObjectName(QStringLiteral("mismatchText"));
    m_message->setMinimumWidth(kSubtitleWidth);
    column->addWidget(m_message, 0, Qt::AlignHCenter);
    m_gapMessagePad = new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(m_gapMessagePad);

    m_numpad = new PinPad::Numpad(page);
    m_numpad->setObjectName(QStringLiteral("numpad"));
    column->addWidget(m_numpad, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_numpad, &PinPad::Numpad::digitPressed, this, [this](const QString& d) { onDigit(d); });
    connect(m_numpad, &PinPad::Numpad::deletePressed, this, [this] { onDelete(); });

    scroll->setWidget(page);
    page->setAutoFillBackground(false); // the screen paints the theme's background itself
    m_column = column;
    applyCompact(false);
}

void LockSetupScreen::applyCompact(bool compact)
{
    if (compact == m_compact && m_compactApplied) {
        return;
    }
    m_compact = compact;
    m_compactApplied = true;
    m_brand->setDiameter(compact ? 48 : 72);
    m_gapBrandName->changeSize(0, compact ? 4 : 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_gapNameSubtitle->changeSize(0, compact ? 4 : 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_gapSubtitleDots->changeSize(0, compact ? 14 : 32, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_gapDotsMessage->changeSize(0, compact ? 6 : 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_gapMessagePad->changeSize(0, compact ? 8 : 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_numpad->setCompact(compact, 6);
    m_column->setContentsMargins(16, compact ? 8 : 24, 16, compact ? 8 : 24);
    m_column->invalidate();
    refresh();
}

void LockSetupScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyCompact(height() < kCompactHeight);
}

void LockSetupScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::background());
}

QString LockSetupScreen::subtitle() const
{
    return AppStrings::t(m_step == SetupStep::EnterPin ? QStringLiteral("lock_setup_choose_pin")
                                                       : QStringLiteral("lock_setup_confirm_pin"));
}

void LockSetupScreen::onDigit(const QString& digit)
{
    if (m_entered.size() >= 4 || m_saving) {
        return;
    }
    m_entered += digit;
    m_mismatch = false;
    m_saveFailed = false;
    refresh();
    if (m_entered.size() < 4) {
        return;
    }
    if (m_step == SetupStep::EnterPin) {
        PinPad::wipe(m_first);
        m_first = std::exchange(m_entered, QString());
        m_step = SetupStep::ConfirmPin;
        refresh();
    } else {
        confirmPin();
    }
}

void LockSetupScreen::onDelete()
{
    if (m_entered.isEmpty() || m_saving) {
        return;
    }
    m_entered.chop(1);
    refresh();
}

void LockSetupScreen::confirmPin()
{
    if (m_entered != m_first) {
        // The first PIN stays; only the confirmation starts again.
        PinPad::wipe(m_entered);
        m_mismatch = true;
        refresh();
        return;
    }
    m_saving = true;
    refresh();
    PinService::setPinAsync(m_entered).then(this, [this](QFuture<void> stored) {
        try {
            stored.waitForFinished(); // rethrows a failure of the store
            AutoLockService::setEnabled(true);
        } catch (...) {
            saveFailed();
            return;
        }
        PinPad::wipe(m_entered);
        PinPad::wipe(m_first);
        const auto done = m_onDone; // the entry flow may replace this screen
        if (done) {
            done();
        }
    });
}

// Storing failed: say so and let the user confirm again (the first PIN is kept).
void LockSetupScreen::saveFailed()
{
    m_saving = false;
    m_saveFailed = true;
    PinPad::wipe(m_entered);
    refresh();
}

void LockSetupScreen::refresh()
{
    setLabelStyle(m_name, uiFont(m_compact ? 22 : 28, QFont::Bold, -0.5), AppTheme::textPrimary());
    setLabelStyle(m_subtitle, uiFont(m_compact ? 13 : 15), AppTheme::textSecondary());
    m_subtitle->setText(subtitle());
    m_dots->setCount(static_cast<int>(m_entered.size()));
    m_dots->setError(m_mismatch || m_saveFailed);
    m_numpad->setKeysEnabled(!m_saving);
    m_message->setTextFont(uiFont(m_compact ? 13 : 14, QFont::DemiBold));
    m_message->setColour(AppTheme::error());
    if (m_saveFailed) {
        m_message->setText(AppStrings::t(QStringLiteral("error")));
    } else if (m_mismatch) {
        m_message->setText(AppStrings::t(QStringLiteral("lock_setup_mismatch")));
    }
    m_message->setShown(m_mismatch || m_saveFailed);
    update();
}
