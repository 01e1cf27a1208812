/*
 * Small widgets that dress a page: a title bar with a back button, a tinted notice and a card
 * heading. They share one pattern: colours and titles come in as functions or are worked out on
 * demand, and a bindAppearance() callback applies them again, so they are not fixed at
 * construction. NoticeBox also keeps its accessible name in step with its text and has it
 * announced.
 */
#include "screens/page_parts.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/navigator.h"
#include "widgets/paint_helpers.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace PageParts {

void announce(QWidget* widget)
{
    Kit::announce(widget);
}

// --- IconButton ----------------------------------------------------------------------------------------------------

IconButton::IconButton(Icons::Icon icon, int side, QWidget* parent)
    : ::IconButton(
          icon, [] { return AppTheme::textSecondary(); }, parent, side)
{
}

// --- TopBar --------------------------------------------------------------------------------------------------------

TopBar::TopBar(std::function<QString()> title, QWidget* parent) : QWidget(parent), m_title(std::move(title))
{
    setObjectName(QStringLiteral("topBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 24, 8);
    row->setSpacing(8);
    m_back = new IconButton(Icons::Icon::ArrowLeft, 44, this);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setTip([] { return AppStrings::t(QStringLiteral("nav_back")); });
    m_back->setIconColour([] { return AppTheme::textPrimary(); });
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        // The page is the ancestor the navigator holds; popPage ignores a page that is no longer on top.
        Navigator* navigator = Navigator::of(this);
        // Climbs from the bar through its parents until it meets the navigator's top page. If
        // there is no navigator, or no ancestor is on top, the click does nothing.
        for (QWidget* w = this; w != nullptr && navigator != nullptr; w = w->parentWidget()) {
            if (navigator->top() == w) {
                Navigator::popPage(w);
                return;
            }
        }
    });
    row->addWidget(m_back);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("pageTitle"));
    row->addWidget(m_label, 1);
    bindAppearance(this, [this] {
        m_label->setText(m_title());
        PaintHelpers::setLabelStyle(m_label, uiFont(20, QFont::Bold), AppTheme::textPrimary());
    });
}

QString TopBar::title() const
{
    return m_label->text();
}

// --- NoticeBox -----------------------------------------------------------------------------------------------------

NoticeBox::NoticeBox(Kind kind, Icons::Icon icon, QWidget* parent) : QWidget(parent), m_kind(kind), m_icon(icon)
{
    auto* row = new QHBoxLayout(this);
    // The icon is painted, not laid out, so the left margin reserves its place: 14 up to its edge,
    // 20 for the icon and 10 before the text, 44 in all. paintEvent() uses the same 14 and 20.
    row->setContentsMargins(14 + 20 + 10, 12, 14, 12);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    // Keeps a message that looks like HTML from being read as rich text.
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label, 1);
    Kit::markStatus(this);
    bindAppearance(this, [this] { applyAppearance(); });
}

QColor NoticeBox::colour() const
{
    switch (m_kind) {
    case Kind::Warning:
        return AppTheme::warning();
    case Kind::Error:
        return AppTheme::error();
    case Kind::Success:
        return AppTheme::success();
    }
    // For a value outside the enumerators; the switch returns for all three kinds.
    return AppTheme::warning();
}

void NoticeBox::setText(const QString& text)
{
    if (text == m_label->text()) {
        return;
    }
    m_label->setText(text);
    // Set before announcing, so that the name already holds the new words.
    setAccessibleName(m_prefix + text);
    if (m_announceChanges) {
        announce(this);
    }
}

QString NoticeBox::text() const
{
    return m_label->text();
}

void NoticeBox::setAccessiblePrefix(const QString& prefix)
{
    m_prefix = prefix;
    setAccessibleName(m_prefix + m_label->text());
}

void NoticeBox::setBold(bool bold)
{
    m_bold = bold;
    applyAppearance();
}

void NoticeBox::applyAppearance()
{
    PaintHelpers::setLabelStyle(m_label, uiFont(13, m_bold ? QFont::Bold : QFont::Medium), colour());
    update();
}

void NoticeBox::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Independent of m_announceChanges: a box with that off is still announced each time it is
    // shown.
    announce(this);
}

void NoticeBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Not every container asks a child for its height at a given width: claim the wrapped text's height directly.
    const int needed = heightForWidth(width());
    // Raising the minimum can resize the box again; at the same width that round finds the values
    // equal and stops. A result of 0 or less is no usable height.
    if (needed > 0 && needed != minimumHeight()) {
        setMinimumHeight(needed);
    }
}

void NoticeBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor c = colour();
    p.setPen(QPen(withOpacity(c, 0.35), 1));
    p.setBrush(withOpacity(c, 0.1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // Centres the icon on the label, counting at most 40 pixels of its height so that it stays by
    // the first lines of a long text. For a label at 12 that is 18 high, 12 + (18 - 20) / 2 = 11;
    // for one 100 high, 12 + (40 - 20) / 2 = 22. The icon is never placed above 10.
    const qreal top = m_label->geometry().top() + (std::min(m_label->height(), 40) - 20) / 2.0;
    Icons::paint(p, QRectF(14, std::max<qreal>(top, 10), 20, 20), m_icon, c);
}

// --- cardHeading ---------------------------------------------------------------------------------------------------

QWidget* cardHeading(Icons::Icon icon, std::function<QColor()> colour, std::function<QString()> title, QWidget* parent)
{
    auto* heading = new QWidget(parent);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* iconLabel = new QLabel(heading);
    auto* text = new QLabel(heading);
    row->addWidget(iconLabel);
    row->addWidget(text, 1);
    // Captured by value, as the callback can run after this function has returned. The pixmap has
    // its colour and pixel ratio baked in, so it is made anew each time.
    bindAppearance(heading, [iconLabel, text, icon, colour, title, heading] {
        iconLabel->setPixmap(Icons::pixmap(icon, 20, colour(), Icons::Style::Filled, heading->devicePixelRatioF()));
        text->setText(title());
        PaintHelpers::setLabelStyle(text, uiFont(15, QFont::Bold), AppTheme::textPrimary());
    });
    return heading;
}

} // namespace PageParts
