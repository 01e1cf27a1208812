/*
 * Shows the tab pages beside a sidebar that narrows to an icon strip, and answers the keyboard
 * shortcuts for tabs and quick actions. The first page is made in the constructor and the rest one
 * by one after the sidebar's first paint, or sooner when setCurrentIndex() or page() needs one;
 * until then an empty widget holds each place in the stack. The window's width and the pointer
 * decide whether the sidebar is expanded, and updateSidebar() applies that decision to the content
 * and the width. Shortcuts arrive through an application-wide event filter, while texts and fonts
 * are set in relabel().
 */
#include "widgets/desktop_shell.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "services/auto_lock_service.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/paint_helpers.h"
#include "widgets/placeholder_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

using PaintHelpers::mix;
using PaintHelpers::withOpacity;

namespace {

constexpr int kWidthAnimationMs = 220;
constexpr int kHoverAnimationMs = 200;
constexpr int kSidePadding = 8; // between the sidebar's edges and its rows
constexpr int kItemHeight = 44;
constexpr int kItemSpacing = 4;
constexpr int kActionHeight = 38;
constexpr int kLogoSize = 34;

// letterSpacing is in pixels; 0 leaves the font's own spacing untouched.
QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal, qreal letterSpacing = 0)
{
    QFont f = AppTheme::font(pixelSize, weight);
    if (letterSpacing != 0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    return f;
}

// A set of colours that moves to a new target over 200 ms instead of jumping.
class ColorTween
{
public:
    // The animation is a child of owner, which deletes it, so a ColorTween must not outlive that
    // widget. Each step asks owner for a repaint, and the paint reads current().
    explicit ColorTween(QWidget* owner) : m_animation(new QVariantAnimation(owner))
    {
        m_animation->setDuration(kHoverAnimationMs);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(m_animation, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
    }

    // Moves towards target; animate false jumps there (first show, theme change).
    void setTarget(const QList<QColor>& target, bool animate)
    {
        // An unchanged target is ignored, so repeated refreshes do not restart a fade. The
        // exception is a jump asked for while a fade is running: it has to go on and stop the
        // fade.
        if (target == m_to && (animate || m_animation->state() != QAbstractAnimation::Running)) {
            return;
        }
        // A fade starts from the colours on screen, so a pointer that leaves halfway does not
        // cause a flash. current() reads m_from and m_to, so it must be called before either is
        // replaced and before the animation stops. The first target has nothing to fade from and
        // is taken at once.
        m_from = animate && !m_to.isEmpty() ? current() : target;
        m_to = target;
        m_animation->stop();
        if (animate && m_from != m_to) {
            m_animation->start();
        }
    }

    QList<QColor> current() const
    {
        // When nothing is running the target itself is returned. Lists of different length cannot
        // be mixed pair by pair, so they give the target too.
        if (m_animation->state() != QAbstractAnimation::Running || m_from.size() != m_to.size()) {
            return m_to;
        }
        const qreal t = m_animation->currentValue().toReal();
        QList<QColor> out;
        for (qsizetype i = 0; i < m_to.size(); ++i) {
            out.append(mix(m_from[i], m_to[i], t));
        }
        return out;
    }

private:
    QVariantAnimation* m_animation;
    QList<QColor> m_from;
    QList<QColor> m_to;
};

// The sidebar mark: a seed outline around a padlock with its keyhole, in the violet gradient of every theme.
class SidebarLogoMark : public QWidget
{
public:
    explicit SidebarLogoMark(QWidget* parent) : QWidget(parent) { setFixedSize(kLogoSize, kLogoSize); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintMark(p, QRectF(rect()));
    }

public:
    // Draws the mark into any rectangle. Points are given as fractions of box, so the shape scales
    // with it: in a 34-pixel box, (0.5, 31/256) becomes x = 17 and y of about 4.1.
    static void paintMark(QPainter& p, const QRectF& box)
    {
        const qreal w = box.width();
        const qreal h = box.height();
        const auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * w, box.top() + y * h); };
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0.0, AppTheme::brandVioletLight());
        gradient.setColorAt(1.0, AppTheme::brandVioletDeep());
        const QBrush brush(gradient);

        QPainterPath seed;
        // Four curves run from the top down the left side to the bottom and up the right side. The
        // halves mirror each other around 128/256: 59 and 197 are both 69 away from it, so a
        // change on one side needs its counterpart on the other.
        seed.moveTo(at(0.5, 31.0 / 256));
        seed.cubicTo(at(97.0 / 256, 25.0 / 128), at(59.0 / 256, 47.0 / 128), at(59.0 / 256, 17.0 / 32));
        seed.cubicTo(at(59.0 / 256, 89.0 / 128), at(97.0 / 256, 27.0 / 32), at(0.5, 225.0 / 256));
        seed.cubicTo(at(159.0 / 256, 27.0 / 32), at(197.0 / 256, 89.0 / 128), at(197.0 / 256, 17.0 / 32));
        seed.cubicTo(at(197.0 / 256, 47.0 / 128), at(159.0 / 256, 25.0 / 128), at(0.5, 31.0 / 256));
        seed.closeSubpath();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(brush, 9.0 / 256 * w, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.drawPath(seed);

        // The shackle is an open path. Its legs end at 141/256, below the body's top edge at
        // 137/256, so no gap shows between them.
        QPainterPath shackle;
        shackle.moveTo(at(111.0 / 256, 141.0 / 256));
        shackle.lineTo(at(111.0 / 256, 121.0 / 256));
        shackle.cubicTo(at(111.0 / 256, 105.0 / 256), at(237.0 / 512, 97.0 / 256), at(0.5, 97.0 / 256));
        shackle.cubicTo(at(275.0 / 512, 97.0 / 256), at(145.0 / 256, 105.0 / 256), at(145.0 / 256, 121.0 / 256));
        shackle.lineTo(at(145.0 / 256, 141.0 / 256));
        p.setPen(QPen(brush, w / 32, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        p.drawPath(shackle);

        p.setPen(QPen(brush, w / 32, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawRoundedRect(QRectF(at(103.0 / 256, 137.0 / 256), QSizeF(25.0 / 128 * w, 39.0 / 256 * h)), w / 32, w / 32);

        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        // The keyhole is a filled circle and a slot. The slot begins at 156.5/256 and the circle
        // ends at 158.5/256, so they overlap and read as one shape.
        const qreal r = 11.0 / 512 * w;
        p.drawEllipse(at(0.5, 153.0 / 256), r, r);
        p.drawRoundedRect(QRectF(at(503.0 / 1024, 313.0 / 512), QSizeF(9.0 / 512 * w, 9.0 / 256 * h)), 9.0 / 1024 * w,
                          9.0 / 1024 * w);
    }
};

// Draws text at the right end of rect, and the label elided into what is left before it.
QString elided(const QString& text, const QFont& font, int width)
{
    // A negative width, left over on a very narrow row, counts as zero.
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, qMax(0, width));
}

// A sidebar row: hand cursor, reachable with Tab, and its look recomputed (animated) when the pointer enters or
// leaves it.
class SidebarButton : public KitButton
{
public:
    SidebarButton(int height, QWidget* parent) : KitButton(KitButton::Role::Button, parent)
    {
        setFixedHeight(height);
        setCursor(Qt::PointingHandCursor);
        // Replaces the kit's StrongFocus: a click on a row leaves the keyboard focus where it is.
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
    }

    // Recomputes the row's colours from its present state; animate false applies them without a
    // fade.
    virtual void refresh(bool animate) = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
            // The base class handles the event first. refresh() then asks underMouse() and does
            // not depend on which of the two events came.
            const bool result = QAbstractButton::event(e);
            refresh(true);
            return result;
        }
        return QAbstractButton::event(e);
    }
};

} // namespace

// The mark, and the name "Quarvel" beside it while the sidebar is expanded.
class DesktopShell::SidebarLogo : public QWidget
{
public:
    explicit SidebarLogo(QWidget* parent) : QWidget(parent), m_mark(new SidebarLogoMark(this))
    {
        setFixedHeight(kLogoSize);
        m_name = new QLabel(QStringLiteral("Quarvel"), this);
        m_name->setObjectName(QStringLiteral("sidebarName"));
        auto* row = new QHBoxLayout(this);
        // The mark's centre stays on the collapsed strip's centre line, so it does not move when the sidebar
        // collapses.
        row->setContentsMargins((DesktopShell::kCollapsedWidth - kLogoSize) / 2, 0, kSidePadding, 0);
        row->setSpacing(10);
        row->addWidget(m_mark);
        row->addWidget(m_name, 1);
    }

    void setExpanded(bool expanded)
    {
        m_name->setVisible(expanded);
        // Both layouts put the mark at the same x. Expanded, the left margin is half of what the
        // strip leaves beside the mark; collapsed, the margins are 0 and the mark is centred in
        // content that updateSidebar() has made as wide as the strip.
        layout()->setContentsMargins(expanded ? (DesktopShell::kCollapsedWidth - kLogoSize) / 2 : 0, 0,
                                     expanded ? kSidePadding : 0, 0);
        layout()->setAlignment(m_mark, expanded ? Qt::AlignLeft : Qt::AlignHCenter);
    }

    void applyAppearance()
    {
        PaintHelpers::setLabelStyle(m_name, monoFont(17, QFont::Bold, -0.5), AppTheme::textPrimary());
    }

private:
    SidebarLogoMark* m_mark;
    QLabel* m_name = nullptr;
};

// One tab of the sidebar: icon, label and shortcut, with the selected and hovered looks.
class DesktopShell::SidebarItem : public SidebarButton
{
public:
    SidebarItem(Icons::Icon icon, QString shortcut, QWidget* parent)
        : SidebarButton(kItemHeight, parent), m_icon(icon), m_shortcut(std::move(shortcut)), m_tween(this)
    {
    }

    void setSelected(bool selected)
    {
        m_selected = selected;
        // Goes through the tween, so a row whose selection did not change keeps its colours and
        // starts no fade.
        refresh(true);
    }
    void setExpanded(bool expanded)
    {
        m_expanded = expanded;
        // A repaint is enough, because paintEvent() chooses between the icon-only and the full
        // look.
        update();
    }
    bool isSelected() const { return m_selected; }

    // Colours follow the palette at once on a theme change.
    void refresh(bool animate) override
    {
        const bool hovered = underMouse();
        QColor fg = AppTheme::textMuted();
        QColor bg = Qt::transparent;
        QColor line = Qt::transparent;
        // Selection is tested before hovering, so the colours of a selected row do not change
        // under the pointer.
        if (m_selected) {
            fg = AppTheme::accent();
            bg = AppTheme::accentSoft();
            line = withOpacity(AppTheme::accent(), 0.25);
        } else if (hovered) {
            fg = AppTheme::textPrimary();
            bg = AppTheme::surface();
        }
        // paintEvent() reads these by position: 0 for the icon and text, 1 for the background, 2
        // for the outline. Both places must keep the same order.
        m_tween.setTarget({fg, bg, line}, animate);
        update();
    }

    QSize sizeHint() const override { return {DesktopShell::kCollapsedWidth - 2 * kSidePadding, kItemHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QList<QColor> c = m_tween.current();
        // value() returns a default colour for a missing entry, so a paint before the first
        // refresh() does not index an empty list.
        const QColor fg = c.value(0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the middle of a 1-pixel outline on pixel centres, inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // While the outline fades its alpha is above 0 and it is still drawn; at 0 there is no pen
        // at all.
        p.setPen(c.value(2).alpha() > 0 ? QPen(c.value(2), 1) : Qt::NoPen);
        p.setBrush(c.value(1));
        p.drawRoundedRect(box, 12, 12);
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(AppTheme::accent(), 0.6), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
        }

        const Icons::Style style = m_selected ? Icons::Style::Filled : Icons::Style::Outlined;
        constexpr int kIcon = 20;
        // The collapsed strip has room for the icon alone, so nothing below this branch is drawn.
        if (!m_expanded) {
            Icons::paint(p, QRectF((width() - kIcon) / 2.0, (height() - kIcon) / 2.0, kIcon, kIcon), m_icon, fg, style);
            return;
        }
        constexpr int kMargin = 12;
        Icons::paint(p, QRectF(kMargin, (height() - kIcon) / 2.0, kIcon, kIcon), m_icon, fg, style);
        // right marks the end of the space still free. In a row 200 wide it starts at 188; a
        // shortcut 30 wide moves it to 188 - 30 - 4 = 154, and the label, which starts at 12 + 20
        // + 12 = 44, gets 110 pixels before it is elided.
        int right = width() - kMargin;
        if (m_selected || underMouse()) {
            const QFont small = monoFont(9);
            const int w = QFontMetrics(small).horizontalAdvance(m_shortcut);
            p.setFont(small);
            p.setPen(withOpacity(AppTheme::textMuted(), 0.5));
            p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, m_shortcut);
            right -= w + 4;
        }
        const QFont labelFont = monoFont(13, m_selected ? QFont::DemiBold : QFont::Normal);
        const int left = kMargin + kIcon + 12;
        p.setFont(labelFont);
        p.setPen(fg);
        p.drawText(QRect(left, 0, right - left, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   elided(text(), labelFont, right - left));
    }

private:
    Icons::Icon m_icon;
    QString m_shortcut;
    bool m_selected = false;
    bool m_expanded = true;
    ColorTween m_tween;
};

// One quick action of the expanded sidebar: icon, label and shortcut in the action's colour.
class DesktopShell::SidebarQuickAction : public SidebarButton
{
public:
    // color must not be empty: refresh() and paintEvent() call it without a test.
    SidebarQuickAction(Icons::Icon icon, QString shortcut, std::function<QColor()> color, QWidget* parent)
        : SidebarButton(kActionHeight, parent), m_icon(icon), m_shortcut(std::move(shortcut)),
          m_color(std::move(color)), m_tween(this)
    {
    }

    void refresh(bool animate) override
    {
        const QColor color = m_color();
        if (underMouse()) {
            m_tween.setTarget({withOpacity(color, 0.08), color}, animate);
        } else {
            // The resting background is the same colour at opacity 0, so the fade changes the
            // opacity and not the hue.
            m_tween.setTarget({withOpacity(color, 0.0), AppTheme::textMuted()}, animate);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QList<QColor> c = m_tween.current();
        // The icon and the focus outline take the action's colour directly; the tween covers the
        // background and the label.
        const QColor color = m_color();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(hasFocus() ? QPen(withOpacity(color, 0.6), 1.5) : Qt::NoPen);
        p.setBrush(c.value(0));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

        constexpr int kMargin = 10;
        constexpr int kIcon = 15;
        Icons::paint(p, QRectF(kMargin, (height() - kIcon) / 2.0, kIcon, kIcon), m_icon, withOpacity(color, 0.7));
        const QFont small = monoFont(9);
        const QFont labelFont = monoFont(12);
        const int left = kMargin + kIcon + 10;
        const int right = width() - kMargin;
        // The label comes first: where it would be cut beside the shortcut (longer languages), the shortcut, which
        // the home page's cards also show, makes room for it.
        const int shortcutWidth = QFontMetrics(small).horizontalAdvance(m_shortcut);
        // In a row 200 wide the label starts at 35 and the space ends at 190. With a shortcut 30
        // wide, a label of up to 190 - 30 - 6 - 35 = 119 pixels keeps the shortcut beside it; a
        // longer one drops the shortcut and gets all 155.
        const bool withShortcut = QFontMetrics(labelFont).horizontalAdvance(text()) <= right - shortcutWidth - 6 - left;
        if (withShortcut) {
            p.setFont(small);
            p.setPen(withOpacity(AppTheme::textMuted(), 0.4));
            p.drawText(QRect(right - shortcutWidth, 0, shortcutWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                       m_shortcut);
        }
        const int labelWidth = withShortcut ? right - shortcutWidth - 6 - left : right - left;
        p.setFont(labelFont);
        p.setPen(c.value(1));
        p.drawText(QRect(left, 0, labelWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   elided(text(), labelFont, labelWidth));
    }

private:
    Icons::Icon m_icon;
    QString m_shortcut;
    std::function<QColor()> m_color;
    ColorTween m_tween;
};

namespace {

// labelKey is looked up in relabel(), so the table itself holds no translated text. shortcut is
// just what the row displays: the keys that work are decided in bindingOf(), and the two must be
// changed together.
struct NavDef
{
    Icons::Icon icon;
    const char* labelKey;
    const char* shortcut;
};

const std::array<NavDef, DesktopShell::kTabCount>& navItems()
{
    // A row's position is its tab index, which the stack of pages and the Tab0 to Tab3 bindings
    // also use.
    static const std::array<NavDef, DesktopShell::kTabCount> items{{
        {Icons::Icon::Home, "nav_home", "Ctrl+1"},
        {Icons::Icon::Folder, "nav_seeds", "Ctrl+2"},
        {Icons::Icon::Storage, "nav_storage", "Ctrl+3"},
        {Icons::Icon::Settings, "nav_settings", "Ctrl+4"},
    }};
    return items;
}

// The main keyboard row's digit 1 to 4 by its physical key, so Control+1 works on layouts where that key types
// another character without Shift (AZERTY); 0 when the key is none of them.
int digitOfScanCode(const QKeyEvent& event)
{
    // Scan codes are numbered differently on each platform: the key for 2 is 0x03 on Windows (3 -
    // 1 = 2) and 11 on xcb and Wayland (11 - 9 = 2). Other platforms give 0, so there the digit
    // must come from key().
    const quint32 code = event.nativeScanCode();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("windows")) {
        return (code >= 0x02 && code <= 0x05) ? int(code) - 1 : 0;
    }
    if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))) {
        return (code >= 10 && code <= 13) ? int(code) - 9 : 0;
    }
    return 0;
}

// The six key bindings: Control+1..4 (tabs 0 to 3), Control+E, Control+D.
enum class Binding { Tab0 = 0, Tab1, Tab2, Tab3, Encrypt, Decrypt, None };

Binding bindingOf(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Alt is refused because AltGr arrives as Control+Alt on Windows, where it types characters.
    // The keypad's digits are refused too.
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier))) {
        return Binding::None;
    }
    int digit = 0;
    if (event.key() >= Qt::Key_1 && event.key() <= Qt::Key_4) {
        digit = event.key() - Qt::Key_0;
    } else {
        // A key that is no digit by either test leaves 0 and goes on to the letters below.
        digit = digitOfScanCode(event);
    }
    if (digit != 0) {
        // The enumerators count from 0, so the digit 3 becomes Tab2.
        return Binding(digit - 1);
    }
    // Shift is accepted with digits, since some layouts need it to type them, but not with
    // letters: Control+Shift+E is no binding.
    if (mods & Qt::ShiftModifier) {
        return Binding::None;
    }
    switch (event.key()) {
    case Qt::Key_E:
        return Binding::Encrypt;
    case Qt::Key_D:
        return Binding::Decrypt;
    default:
        return Binding::None;
    }
}

} // namespace

// The sidebar's frame: its background and right-edge line, hover tracking, and the clipping of its content while
// the width animates.
class DesktopShell::Sidebar : public QWidget
{
public:
    explicit Sidebar(DesktopShell* shell) : QWidget(shell), m_shell(shell)
    {
        setObjectName(QStringLiteral("sidebar"));
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Moving onto a row inside the sidebar sends the sidebar no leave event, so the hovered state
    // holds over its whole area.
    void enterEvent(QEnterEvent*) override { m_shell->setHovered(true); }
    void leaveEvent(QEvent*) override { m_shell->setHovered(false); }

    // Each step of the width animation resizes the sidebar and comes through here. The target is
    // already stored by then, so the call renews the content's geometry and leaves the animation
    // running.
    void resizeEvent(QResizeEvent*) override { m_shell->updateSidebar(false); }

    void paintEvent(QPaintEvent*) override
    {
        // Called at each paint; the shell acts on the first one and ignores the rest.
        m_shell->onFirstFrame();
        QPainter p(this);
        p.fillRect(rect(), AppTheme::surfaceAlt());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::border(), 0.5));
        // A pen 0.5 wide centred 0.25 from the edge fills the last half pixel of the width.
        p.drawLine(QPointF(width() - 0.25, 0), QPointF(width() - 0.25, height()));
    }

private:
    DesktopShell* m_shell;
};

namespace {

std::array<DesktopShell::TabFactory, DesktopShell::kTabCount>
factoriesOf(const std::array<QWidget*, DesktopShell::kTabCount>& pages)
{
    // Wraps finished pages as factories so that both constructors share one way of filling the
    // stack. A null page is treated like a factory that made nothing.
    std::array<DesktopShell::TabFactory, DesktopShell::kTabCount> factories;
    for (size_t tab = 0; tab < pages.size(); ++tab) {
        QWidget* page = pages[tab];
        factories[tab] = [page](DesktopShell&) { return page; };
    }
    return factories;
}

} // namespace

DesktopShell::DesktopShell(const std::array<QWidget*, kTabCount>& pages, PageFactory openEncrypt,
                           PageFactory openDecrypt, QWidget* parent)
    : DesktopShell(factoriesOf(pages), std::move(openEncrypt), std::move(openDecrypt), parent)
{
    // Pages handed in already made are all in place at once.
    for (int tab = 0; tab < kTabCount; ++tab) {
        // Page 0 was already placed by the delegated constructor, and buildPage() returns at once
        // for it.
        buildPage(tab);
    }
}

DesktopShell::DesktopShell(std::array<TabFactory, kTabCount> tabs, PageFactory openEncrypt, PageFactory openDecrypt,
                           QWidget* parent)
    : QWidget(parent), m_openEncrypt(std::move(openEncrypt)), m_openDecrypt(std::move(openDecrypt)),
      m_tabFactories(std::move(tabs))
{
    buildChrome();
    buildPage(0);
}

void DesktopShell::buildChrome()
{
    setObjectName(QStringLiteral("desktopShell"));
    // It takes the focus when given it (at start, so that the shortcuts answer) or clicked, but is no Tab stop: it has
    // nothing to show a focus on, and a Tab that landed on it would leave the keyboard with no visible focus.
    setFocusPolicy(Qt::ClickFocus);
    // With no application version m_version stays empty, and updateSidebar() keeps its label
    // hidden.
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty()) {
        m_version = QStringLiteral("v") + version;
    }

    m_sidebar = new Sidebar(this);
    // The content has no layout above it: updateSidebar() sets its geometry by hand, so it can be
    // wider than the sidebar that clips it.
    m_sidebarContent = new QWidget(m_sidebar);
    auto* column = new QVBoxLayout(m_sidebarContent);
    column->setContentsMargins(0, 24, 0, 20);
    column->setSpacing(0);

    auto* logo = new SidebarLogo(m_sidebarContent);
    m_logo = logo;
    column->addWidget(logo);
    column->addSpacing(8);
    m_versionLabel = new QLabel(m_version, m_sidebarContent);
    m_versionLabel->setObjectName(QStringLiteral("sidebarVersion"));
    // The left margin of 8 + 12 = 20 lines the text up with the icons of the expanded rows below.
    m_versionLabel->setContentsMargins(kSidePadding + 12, 0, kSidePadding, 0);
    column->addWidget(m_versionLabel);
    column->addSpacing(28);

    const auto heading = [this, column](const char* name) {
        // Made without text: relabel() fills it in.
        auto* label = new QLabel(m_sidebarContent);
        label->setObjectName(QString::fromLatin1(name));
        label->setContentsMargins(kSidePadding + 12, 0, kSidePadding, 8);
        column->addWidget(label);
        return label;
    };
    m_navHeading = heading("sidebarNavigationHeading");

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    rows->setSpacing(kItemSpacing);
    for (int tab = 0; tab < kTabCount; ++tab) {
        const NavDef& def = navItems()[size_t(tab)];
        auto* item = new SidebarItem(def.icon, QString::fromLatin1(def.shortcut), m_sidebarContent);
        item->setObjectName(QStringLiteral("navItem%1").arg(tab));
        // A click takes the same path as the shortcuts, so selection, page and signal change
        // together. tab is captured by value, so each row keeps its own number.
        connect(item, &QAbstractButton::clicked, this, [this, tab] { setCurrentIndex(tab); });
        rows->addWidget(item);
        m_items[size_t(tab)] = item;
    }
    column->addLayout(rows);
    column->addSpacing(20);

    m_actionsHeading = heading("sidebarActionsHeading");
    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    actions->setSpacing(2);
    // The colour is passed as a function and not as a value, so the action follows a theme change.
    auto* encrypt = new SidebarQuickAction(
        Icons::Icon::Lock, QStringLiteral("Ctrl+E"), [] { return AppTheme::accent(); }, m_sidebarContent);
    encrypt->setObjectName(QStringLiteral("quickEncrypt"));
    connect(encrypt, &QAbstractButton::clicked, this, &DesktopShell::openEncrypt);
    auto* decrypt = new SidebarQuickAction(
        Icons::Icon::LockOpen, QStringLiteral("Ctrl+D"), [] { return AppTheme::success(); }, m_sidebarContent);
    decrypt->setObjectName(QStringLiteral("quickDecrypt"));
    connect(decrypt, &QAbstractButton::clicked, this, &DesktopShell::openDecrypt);
    actions->addWidget(encrypt);
    actions->addWidget(decrypt);
    m_encryptAction = encrypt;
    m_decryptAction = decrypt;
    column->addLayout(actions);
    column->addStretch(1);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("shellPages"));
    // Empty stand-ins until the pages are made.
    for (int tab = 0; tab < kTabCount; ++tab) {
        // One widget per tab keeps the stack's index equal to the tab's index from the start,
        // which page() and setCurrentIndex() rely on.
        m_pages->addWidget(new QWidget);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    row->addWidget(m_pages, 1);

    m_widthAnimation = new QVariantAnimation(this);
    m_widthAnimation->setDuration(kWidthAnimationMs);
    m_widthAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Fixing the sidebar's width at each step makes the row's layout give the remaining space to
    // the pages.
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_sidebar->setFixedWidth(value.toInt()); });

    m_items[0]->setSelected(true);
    // Stored before updateSidebar(), which then finds no change of width and sets up just the
    // content. The window may not have its final size yet; showEvent() looks again.
    m_targetWidth = isExpanded() ? kExpandedWidth : kCollapsedWidth;
    m_sidebar->setFixedWidth(m_targetWidth);
    updateSidebar(false);

    bindAppearance(this, [this] { relabel(); });
    // Installed on the application so that a key press is seen whichever widget inside the shell
    // has the focus; eventFilter() then sorts out what concerns the shell.
    qApp->installEventFilter(this);
}

// The filter is taken off first, so that no event is filtered by a shell that is already being
// torn down.
DesktopShell::~DesktopShell()
{
    qApp->removeEventFilter(this);
}

// Sets everything that depends on language or theme, and can be run again whenever one of them
// changes. Colours are refreshed without a fade, so the whole sidebar changes at once.
void DesktopShell::relabel()
{
    m_logo->applyAppearance();
    const auto style = PaintHelpers::setLabelStyle;
    style(m_versionLabel, monoFont(9, QFont::Normal, 0.5), withOpacity(AppTheme::textMuted(), 0.6));
    m_navHeading->setText(AppStrings::t(QStringLiteral("nav_navigation")));
    m_actionsHeading->setText(AppStrings::t(QStringLiteral("nav_actions")));
    for (QLabel* h : {m_navHeading, m_actionsHeading}) {
        style(h, monoFont(9, QFont::Bold, 2), withOpacity(AppTheme::textMuted(), 0.5));
    }
    for (int tab = 0; tab < kTabCount; ++tab) {
        SidebarItem* item = m_items[size_t(tab)];
        item->setText(AppStrings::t(QString::fromLatin1(navItems()[size_t(tab)].labelKey)));
        item->refresh(false);
    }
    // Must follow the loop above: the tooltips of the collapsed rows are taken from the items'
    // texts.
    updateSidebar(false);
    m_encryptAction->setText(AppStrings::t(QStringLiteral("home_action_encrypt")));
    m_decryptAction->setText(AppStrings::t(QStringLiteral("home_action_decrypt")));
    for (SidebarQuickAction* action : {m_encryptAction, m_decryptAction}) {
        action->setToolTip(action->text());
        action->refresh(false);
    }
    m_sidebar->update();
    update();
}

void DesktopShell::buildPage(int index)
{
    if (index < 0 || index >= kTabCount || m_built[size_t(index)]) {
        return;
    }
    // Set before the factory runs: the factory is given the shell and may ask it for this very
    // page, which must not start a second build. It also stays set when no page comes out, so the
    // factory is not tried again.
    m_built[size_t(index)] = true;
    // Taking the factory out of its slot releases whatever it captured once this function ends.
    TabFactory factory = std::exchange(m_tabFactories[size_t(index)], TabFactory());
    QWidget* page = factory ? factory(*this) : nullptr;
    if (page == nullptr) {
        return; // the stand-in stays: an empty page
    }
    QWidget* standIn = m_pages->widget(index);
    // Read before the insertion, which shifts the stack's current index.
    const bool current = m_pages->currentIndex() == index;
    if (!current) {
        // Putting a page into the stack lowers it beneath the others, and taking the stand-in out destroys it: Qt
        // marks the rectangle of each for repainting even while it is hidden, so the page on screen would be painted
        // again for nothing. Empty rectangles mark nothing; the stack gives the page its size when it shows it.
        page->setGeometry(QRect());
        standIn->setGeometry(QRect());
    }
    m_pages->insertWidget(index, page);
    if (current) {
        // Switching comes before the removal, so the stack does not have to pick another page when
        // its current one is taken out.
        m_pages->setCurrentIndex(index);
    }
    m_pages->removeWidget(standIn);
    // removeWidget() takes the widget out of the stack but does not delete it.
    delete standIn;
}

void DesktopShell::onFirstFrame()
{
    // Set for good by the first paint, so the signal below and the chain of page builds start
    // once.
    if (m_firstFrameSeen) {
        return;
    }
    m_firstFrameSeen = true;
    // A zero timer fires once the frame being painted now has been shown.
    QTimer::singleShot(0, this, [this] { Q_EMIT firstFramePainted(); });
    // Queued after the signal's timer, so listeners hear of the first frame before another page is
    // built.
    buildNextPageLater();
}

void DesktopShell::buildNextPageLater()
{
    // A zero timer fires once the frame being painted now has been shown.
    QTimer::singleShot(0, this, [this] {
        for (int tab = 0; tab < kTabCount; ++tab) {
            if (!m_built[size_t(tab)]) {
                buildPage(tab);
                // One page per timer leaves the event loop a chance to handle input and painting
                // between two builds. Each run looks for the first unbuilt tab, so pages made
                // meanwhile on demand are skipped, and the chain ends when none is left.
                buildNextPageLater();
                return;
            }
        }
    });
}

// Also true for a tab whose factory returned no page, since that tab is finished as well.
bool DesktopShell::isPageBuilt(int index) const
{
    return index >= 0 && index < kTabCount && m_built[size_t(index)];
}

// Choosing the current tab again does nothing and emits nothing.
void DesktopShell::setCurrentIndex(int index)
{
    if (index < 0 || index >= kTabCount || index == m_index) {
        return;
    }
    buildPage(index);
    m_index = index;
    for (int tab = 0; tab < kTabCount; ++tab) {
        m_items[size_t(tab)]->setSelected(tab == index);
    }
    m_pages->setCurrentIndex(index);
    // Emitted last, when the index, the rows and the stack already agree, so a listener can query
    // the shell.
    Q_EMIT currentIndexChanged(index);
}

QWidget* DesktopShell::page(int index) const
{
    // Asking for a page is needing it: it is made now rather than after the first frame.
    const_cast<DesktopShell*>(this)->buildPage(index);
    return m_pages->widget(index);
}

// Judged by the width of the whole window, not of the shell. In a wide window the sidebar stays
// expanded, so hovering makes a difference just in a narrow one.
bool DesktopShell::isExpanded() const
{
    return window()->width() > kCollapseAtOrBelow || m_hovered;
}

int DesktopShell::sidebarTargetWidth() const
{
    // The width the sidebar is heading for, which differs from sidebarWidth() while the animation
    // runs.
    return m_targetWidth;
}

int DesktopShell::sidebarWidth() const
{
    return m_sidebar->width();
}

QWidget* DesktopShell::sidebar() const
{
    return m_sidebar;
}

void DesktopShell::setHovered(bool hovered)
{
    // A repeated report changes nothing, so the layout is not worked through again.
    if (hovered == m_hovered) {
        return;
    }
    m_hovered = hovered;
    updateSidebar(true);
}

// Can be called at any time and as often as needed: it works out the state afresh and touches the
// width just when the target changes. animate matters for that change alone; the content switches
// to its new look at once.
void DesktopShell::updateSidebar(bool animate)
{
    const bool expanded = isExpanded();
    const int target = expanded ? kExpandedWidth : kCollapsedWidth;
    m_logo->setExpanded(expanded);
    m_versionLabel->setVisible(expanded && !m_version.isEmpty());
    m_navHeading->setVisible(expanded);
    m_actionsHeading->setVisible(expanded);
    m_encryptAction->setVisible(expanded);
    m_decryptAction->setVisible(expanded);
    for (SidebarItem* item : m_items) {
        item->setExpanded(expanded);
        item->setToolTip(expanded ? QString() : item->text()); // the collapsed strip shows icons only
    }
    // The content is laid out for its final width at once; the frame around it clips it while it grows or shrinks.
    m_sidebarContent->setGeometry(0, 0, target, m_sidebar->height());

    // A call with an unchanged target leaves a running animation alone, even with animate false.
    if (target != m_targetWidth) {
        // Stored before the width is touched: setFixedWidth() can lead back here through the
        // sidebar's resize event, and that inner call must find nothing left to change.
        m_targetWidth = target;
        m_widthAnimation->stop();
        if (animate && isVisible()) {
            // Starts from the width on screen, so a pointer that leaves halfway through the
            // opening turns the movement around without a jump.
            m_widthAnimation->setStartValue(m_sidebar->width());
            m_widthAnimation->setEndValue(target);
            m_widthAnimation->start();
        } else {
            // Nobody can see a hidden shell move, so the width is set directly.
            m_sidebar->setFixedWidth(target);
        }
    }
}

void DesktopShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Runs at every resize, but the width moves just when the window crosses the collapse limit.
    updateSidebar(true);
}

void DesktopShell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window's width may have changed while the shell was hidden, so the state is taken again,
    // without movement.
    updateSidebar(false);
    // Done at the first show only; when the shell comes back later, the focus is left as it is.
    if (!m_focusTaken) {
        m_focusTaken = true;
        QWidget* focused = QApplication::focusWidget();
        // A widget inside the shell that already has the focus keeps it.
        if (focused == nullptr || !isAncestorOf(focused)) {
            setFocus(Qt::OtherFocusReason);
        }
    }
}

void DesktopShell::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Covered by a pushed page: the pointer is no longer over the sidebar, whatever it does meanwhile.
    m_hovered = false;
    updateSidebar(false);
}

void DesktopShell::openEncrypt()
{
    openPage(m_openEncrypt, QStringLiteral("Encrypt"));
}

void DesktopShell::openDecrypt()
{
    openPage(m_openDecrypt, QStringLiteral("Decrypt"));
}

void DesktopShell::openPage(const PageFactory& factory, const QString& placeholderTitle)
{
    Navigator* navigator = Navigator::of(this);
    // Tested before the factory is called, so no page is made that nobody would show or own.
    if (navigator == nullptr) {
        return;
    }
    QWidget* page = factory ? factory() : nullptr;
    if (page == nullptr) {
        // Stands in when no factory was given or the factory returned null. The title is captured
        // by value, so the page can ask for it after this function has returned.
        page = new PlaceholderPage([placeholderTitle] { return placeholderTitle; }, true);
    }
    navigator->push(page);
}

// Carries out a binding and tells whether there was one.
bool DesktopShell::handleBinding(const QKeyEvent& event)
{
    const Binding binding = bindingOf(event);
    switch (binding) {
    case Binding::None:
        return false;
    case Binding::Encrypt:
        openEncrypt();
        return true;
    case Binding::Decrypt:
        openDecrypt();
        return true;
    default:
        // The enumerator's value is the tab index: Control+3 gives Tab2 and opens tab 2. If that
        // tab is already current this does nothing, but the focus still moves into the page.
        setCurrentIndex(int(binding));
        // The keyboard goes with the shortcut: the next Tab is in the page just opened, not in the sidebar.
        Kit::focusPage(m_pages->currentWidget());
        return true;
    }
}

// Sees every event of the application's objects, so the cheap test of the type comes first.
// Returning true consumes the event, and the focused widget does not receive it.
bool DesktopShell::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
        return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    // isAncestorOf() looks within one window, so keys typed in a separate dialog window are left
    // alone. The bindings also rest while the shell is hidden or the lock is on.
    if (target == nullptr || (target != this && !isAncestorOf(target)) || !isVisible() || isLockedNotifier().value()) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (bindingOf(*key) == Binding::None) {
        return false;
    }
    key->accept();
    if (type == QEvent::ShortcutOverride) {
        // Claims the combination before a text field takes Control+E or Control+D for itself (or a shortcut elsewhere
        // fires): the key press then comes to the focused widget, and back through here.
        return true;
    }
    // Repeats are consumed without acting, so holding Control+E opens one page and not a pile of
    // them.
    if (!key->isAutoRepeat()) {
        handleBinding(*key);
    }
    return true;
}
