/*
 * Shows a card at the top of its host widget while a keyring call stays in flight. KeyringCaller's
 * listener queues a call onto the application's thread, which finds the banner through a
 * process-wide pointer and runs sync(). That hides the card, refreshes it, or starts a single-shot
 * delay whose timeout checks again before showing it. Texts are set before the geometry, because
 * the wrapped labels decide the height.
 */
#include "widgets/keyring_wait_banner.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/keyring_client.h"
#include "widgets/app_button.h"
#include "widgets/appearance.h"
#include "widgets/paint_helpers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 620;
constexpr int kMargin = 24;

// The banner of the process, reached from the keyring's listener through the interface thread's event queue.
QPointer<KeyringWaitBanner>& current()
{
    // The QPointer clears itself when the banner is destroyed, so a queued call that arrives later
    // finds null and does nothing.
    static QPointer<KeyringWaitBanner> banner;
    return banner;
}

} // namespace

KeyringWaitBanner::KeyringWaitBanner(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 14, 14, 14);
    layout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setWordWrap(true);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_text);
    layout->addLayout(texts, 1);
    m_cancel = new AppButton(
        QString(), [] { KeyringCaller::dismissOpenPrompts(); }, this);
    m_cancel->setOutlined(true);
    layout->addWidget(m_cancel, 0, Qt::AlignVCenter);
    setAccessibleName(QStringLiteral("keyring-wait"));

    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(kShowAfterMs);
    connect(m_delay, &QTimer::timeout, this, [this] {
        // The call may have ended while its queued sync() is still waiting, so the state is read
        // again here.
        if (KeyringCaller::anyCallInFlight()) {
            refreshTexts();
            place();
            show();
            raise();
        }
    });
    // An explicit hide keeps Qt from showing this child along with its parent.
    hide();
    if (parent) {
        parent->installEventFilter(this);
    }
    bindAppearance(this, [this] { refreshTexts(); });

    current() = this;
    KeyringCaller::setActivityListener([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                if (KeyringWaitBanner* banner = current()) {
                    banner->sync();
                }
            },
            Qt::QueuedConnection);
    });
    // Picks up a call that was already running before the listener was set.
    sync();
}

KeyringWaitBanner::~KeyringWaitBanner()
{
    // A later banner may have taken over the pointer; its listener must then stay.
    if (current() == this) {
        KeyringCaller::setActivityListener({});
    }
}

QString KeyringWaitBanner::text() const
{
    return m_text->text().isEmpty() ? m_title->text() : m_title->text() + QLatin1Char('\n') + m_text->text();
}

void KeyringWaitBanner::sync()
{
    if (!KeyringCaller::anyCallInFlight()) {
        m_delay->stop();
        hide();
        return;
    }
    if (isVisible()) {
        refreshTexts();
        // Restarting a running timer would postpone the card: a second notice at 200 ms would move
        // it from 300 to 500.
        place();
    } else if (!m_delay->isActive()) {
        m_delay->start();
    }
}

void KeyringWaitBanner::refreshTexts()
{
    PaintHelpers::setLabelStyle(m_title, PaintHelpers::uiFont(14, QFont::DemiBold), AppTheme::textPrimary());
    PaintHelpers::setLabelStyle(m_text, PaintHelpers::uiFont(12), AppTheme::textSecondary());
    m_title->setText(AppStrings::t(QStringLiteral("store_wait_keyring")));
    const bool prompt = KeyringCaller::anyPromptOpen();
    // An empty text also makes text() return the title alone, without a line break.
    m_text->setText(prompt ? AppStrings::t(QStringLiteral("store_wait_prompt")) : QString());
    m_text->setVisible(prompt);
    m_cancel->setLabel(AppStrings::t(QStringLiteral("store_wait_cancel")));
    // Only a prompt can be cancelled; a keyring that is slow to answer ends by its own deadline.
    m_cancel->setVisible(prompt);
    setAccessibleDescription(text());
    update();
}

void KeyringWaitBanner::place()
{
    const QWidget* host = parentWidget();
    if (!host) {
        return;
    }
    // A host 1000 wide gives width 620 at x 190; one 500 wide gives 452 at x 24.
    const int width = std::min(kMaxWidth, host->width() - 2 * kMargin);
    const int height = layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, kMargin, width, height);
}

bool KeyringWaitBanner::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden banner can skip this, as the timeout places it before showing.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void KeyringWaitBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppTheme::accent(), 1));
    painter.setBrush(AppTheme::surface());
    // The half-pixel inset keeps the 1-wide border, centred on its path, inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}
