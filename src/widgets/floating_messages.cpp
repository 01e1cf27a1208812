/*
 * Shows short messages in a stack at the bottom of a page's content and removes each after a
 * delay. showFloatingMessage() finds or makes the host for the anchor, and post() adds a message,
 * starts its timer and lays the stack out again. The message list drives the rest: relayout()
 * sizes the host to exactly fit the listed messages and hides it when there are none. An event
 * filter on the content keeps the stack placed on resize and above children added later.
 */
#include "widgets/floating_messages.h"

#include "app_theme.h"
#include "widgets/icons.h"
#include "widgets/lock_overlay.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr qreal kRadius = 12;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;
constexpr int kMaxWidth = 520;
constexpr int kSideMargin = 24;
constexpr int kBottomMargin = 24;
constexpr int kSpacing = 8;
// Used both to measure and to draw the text; if the two differed, lines could wrap differently and
// overflow the measured height.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignVCenter | Qt::AlignLeft;

// Screen readers see a floating message as an alert, named by its text.
QAccessibleInterface* messageAccessible(const QString& className, QObject* object)
{
    // Qt offers each factory the class names of an object in turn; null leaves all other classes
    // to the remaining factories.
    if (className != QLatin1String("FloatingMessage") || !object->isWidgetType()) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
}

void registerAccessibility()
{
    // The static's initialiser runs once, on the first message, so later messages do not install
    // the factory again.
    static const bool registered = [] {
        QAccessible::installFactory(messageAccessible);
        return true;
    }();
    Q_UNUSED(registered);
}

// The content widget of the lock overlay that holds w, or null when w is not inside one.
QWidget* overlayContentOf(QWidget* w)
{
    for (; w != nullptr; w = w->parentWidget()) {
        // Being under a LockOverlay is not enough: w must be the very widget it reports as
        // content(). An anchor in another child of the overlay goes on up and may end with null.
        const auto* overlay = qobject_cast<const LockOverlay*>(w->parentWidget());
        if (overlay != nullptr && overlay->content() == w) {
            return w;
        }
    }
    return nullptr;
}

} // namespace

// --- FloatingMessage -------------------------------------------------------------------------------------------

FloatingMessage::FloatingMessage(const QString& text, FloatingMessageKind kind, QWidget* parent)
    : QWidget(parent), m_text(text), m_kind(kind)
{
    registerAccessibility();
    setObjectName(QStringLiteral("floatingMessage"));
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(AppTheme::font(14, QFont::Medium));
}

QColor FloatingMessage::faceColor() const
{
    switch (m_kind) {
    case FloatingMessageKind::Success:
        return AppTheme::success();
    case FloatingMessageKind::Error:
        return AppTheme::error();
    case FloatingMessageKind::Partial:
        return AppTheme::amber();
    }
    return AppTheme::error();
}

QRect FloatingMessage::textRect(int width) const
{
    // At width 300 an error's text starts at 16 and is 268 wide; a success starts at 42, after the
    // check mark, and has 242.
    const int left = kPadX + (m_kind == FloatingMessageKind::Success ? kIconSize + kIconGap : 0);
    const int textWidth = qMax(1, width - left - kPadX);
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, textWidth, 10000), kTextFlags, m_text);
    // The text area is never lower than the icon, so a message is at least 18 + 2 * 12 = 42 high.
    return {left, kPadY, textWidth, qMax(bounds.height(), kIconSize)};
}

int FloatingMessage::heightForWidth(int width) const
{
    return textRect(width).height() + 2 * kPadY;
}

int FloatingMessage::preferredWidth(int maxWidth) const
{
    const int chrome = 2 * kPadX + (m_kind == FloatingMessageKind::Success ? kIconSize + kIconGap : 0);
    // The width for the text on one line, with a pixel to spare so that it does not wrap. A text
    // 200 wide gives 259 for a success (58 of padding and icon) and 233 otherwise.
    return qMin(maxWidth, fontMetrics().horizontalAdvance(m_text) + chrome + 1);
}

void FloatingMessage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(face, faceColor());
    const QRect text = textRect(width());
    if (m_kind == FloatingMessageKind::Success) {
        const QRectF icon(kPadX, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
        Icons::paint(p, icon, Icons::Icon::Check, Qt::white);
    }
    p.setPen(Qt::white);
    p.drawText(text, kTextFlags, m_text);
}

// --- FloatingMessageHost ---------------------------------------------------------------------------------------

FloatingMessageHost::FloatingMessageHost(QWidget* content) : QWidget(content), m_content(content)
{
    setObjectName(QStringLiteral("floatingMessageHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    content->installEventFilter(this);
    // An explicit hide keeps Qt from showing the empty layer together with its content.
    hide();
}

FloatingMessageHost* FloatingMessageHost::of(QWidget* anchor)
{
    if (anchor == nullptr) {
        return nullptr;
    }
    QWidget* content = overlayContentOf(anchor);
    if (content == nullptr) {
        content = anchor->window();
    }
    // Only direct children count, so a host belonging to some content nested deeper is not picked
    // up. The host is a child of the content, which owns it and outlives it.
    if (auto* host = content->findChild<FloatingMessageHost*>(QString(), Qt::FindDirectChildrenOnly)) {
        return host;
    }
    return new FloatingMessageHost(content);
}

void FloatingMessageHost::post(const QString& text, FloatingMessageKind kind)
{
    auto* message = new FloatingMessage(text, kind, this);
    m_messages.append(message);
    const QPointer<FloatingMessage> guard(message);
    // The duration is read now, so setDuration() affects only later messages. With the host as
    // context, the timer is dropped if the host goes first.
    QTimer::singleShot(m_duration, this, [this, guard] {
        if (guard == nullptr) {
            return;
        }
        // Leaves the list before relayout(), which then closes the gap, or hides the host after
        // the last message.
        m_messages.removeOne(guard.data());
        guard->deleteLater();
        relayout();
    });
    // Placed before it is shown, so the message first appears at its final position.
    relayout();
    message->show();
    QAccessibleEvent alert(message, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QList<FloatingMessage*> FloatingMessageHost::messages() const
{
    return m_messages;
}

void FloatingMessageHost::relayout()
{
    if (m_messages.isEmpty()) {
        hide();
        return;
    }
    // A content 400 wide allows 352, one 1000 wide is capped at 520, and the floor of 1 covers a
    // content narrower than its margins.
    const int maxWidth = qMax(1, qMin(kMaxWidth, m_content->width() - 2 * kSideMargin));
    int width = 0;
    for (const FloatingMessage* message : std::as_const(m_messages)) {
        width = qMax(width, message->preferredWidth(maxWidth));
    }
    // The oldest message sits at the bottom; each newer one above it.
    int height = 0;
    // Heights depend on the common width, so they can be measured only once the widest message is
    // known.
    QList<int> heights;
    for (const FloatingMessage* message : std::as_const(m_messages)) {
        heights.append(message->heightForWidth(width));
        height += heights.last();
    }
    height += kSpacing * int(m_messages.size() - 1);
    // Every message of the stack takes the widest one's width.
    int y = height;
    // Two messages 42 high make a stack of 92: the older goes to y = 50, the newer to y = 0.
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        y -= heights[i];
        m_messages[i]->setGeometry(0, y, width, heights[i]);
        y -= kSpacing;
    }
    setGeometry((m_content->width() - width) / 2, m_content->height() - kBottomMargin - height, width, height);
    show();
    raise();
}

bool FloatingMessageHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content) {
        if (event->type() == QEvent::Resize) {
            relayout();
        } else if (event->type() == QEvent::ChildAdded && !m_messages.isEmpty()) {
            // A page pushed on the content comes above its older children: keep the messages on top of it.
            QTimer::singleShot(0, this, [this] {
                // The event can arrive while the child is still being constructed, hence the wait
                // for the event loop; by then the last message may have expired.
                if (!m_messages.isEmpty()) {
                    raise();
                }
            });
        }
    }
    // The event is only observed, so the content still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void showFloatingMessage(QWidget* anchor, const QString& text, FloatingMessageKind kind)
{
    // A null anchor has no host, and its message is dropped.
    if (FloatingMessageHost* host = FloatingMessageHost::of(anchor)) {
        host->post(text, kind);
    }
}
