/*
 * Builds the home page and keeps two live values on it: the number of stored seeds and the
 * connection state. loadStats() and checkInternet() each start an asynchronous request; its
 * continuation runs on the page's thread, stores the answer in a member and lets refresh() copy
 * the members into the widgets. A generation counter for each value makes late answers
 * recognisable. The cards are local widget classes whose hover tween drives both their own
 * painting and their shadow effect. The connection is queried only after watch() has attached a
 * source, from the constructor or from watchConnectivity().
 */
#include "screens/home_screen.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/connectivity.h"
#include "platform/dedicated_thread.h"
#include "platform/heap_trim.h"
#include "services/seeds_notifier.h"
#include "services/seeds_storage.h"
#include "services/theme_notifier.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/gradient_background.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"
#include "widgets/shadow_effect.h"
#include "widgets/wrapped_label.h"

#include <QAbstractButton>
#include <QFuture>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>
#include <optional>

using PaintHelpers::mix;
using PaintHelpers::setLabelStyle;
using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

// updateHeroDirection() recomputes the column's width from these numbers instead of asking the
// layout, so the layout code and that calculation have to go on sharing them.
constexpr int kColumnMaxWidth = 1000;
constexpr int kSideMargin = 36;
constexpr int kHeroGap = 32;
constexpr int kStackedHeroGap = 24;

// An icon painted in a fixed square, optionally in a rounded box.
class IconTile : public QWidget
{
public:
    using Paint = std::function<void(QPainter&, const QRectF&)>;
    // The paint function is called without a check, so it must not be empty. It looks up its
    // colours at paint time, which means a theme change needs a repaint and not a new tile.
    IconTile(int size, Paint paint, QWidget* parent) : QWidget(parent), m_paint(std::move(paint))
    {
        setFixedSize(size, size);
        // Lets presses and hovering over the icon reach the card underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        m_paint(p, QRectF(rect()));
    }

private:
    Paint m_paint;
};

// Label may be any QLabel subclass that can be built from a parent alone; the action card uses it
// with WrappedLabel for its texts and with plain QLabel for the pill.
template <typename Label = QLabel> Label* passiveLabel(QWidget* parent)
{
    auto* label = new Label(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    label->setForegroundRole(QPalette::WindowText); // inside a button, children default to ButtonText
    return label;
}

// The connectivity badge: a pill with a dot and "Online" (red) or "Offline" (green).
class ConnectivityBadge : public QWidget
{
public:
    explicit ConnectivityBadge(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("connectivityBadge"));
        // m_online already has its initial false here, so the first accessible name is the offline
        // text.
        setAccessibleName(text());
    }

    void setOnline(bool online)
    {
        m_online = online;
        relabel();
    }
    bool online() const { return m_online; }
    QString text() const { return AppStrings::t(m_online ? QStringLiteral("online") : QStringLiteral("offline")); }
    // Needed after a state change and after a language change alike: both alter the text, and the
    // text decides the width, so the layout must ask for the size hint again before the repaint.
    void relabel()
    {
        setAccessibleName(text());
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(uiFont(11, QFont::DemiBold));
        // Left padding, dot, gap, text, right padding. A text 40 wide gives 12 + 6 + 6 + 40 + 12 =
        // 76. paintEvent() repeats these offsets: its text starts at 24 and gets 76 - 24 - 10 =
        // 42, two pixels more than measured.
        return {12 + 6 + 6 + fm.horizontalAdvance(text()) + 12, 28};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor colour = m_online ? AppTheme::error() : AppTheme::success();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(withOpacity(colour, 0.3), 1.0));
        p.setBrush(m_online ? AppTheme::errorSoft() : AppTheme::successSoft());
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(12, height() / 2.0 - 3, 6, 6));
        p.setFont(uiFont(11, QFont::DemiBold));
        p.setPen(colour);
        p.drawText(QRectF(24, 0, width() - 24 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool m_online = false;
};

// What one action card shows and does.
struct ActionCardLook
{
    Icons::Icon icon;
    // Both keys are held as bare pointers and looked up again at each restyle, so they must
    // outlive the card; string literals do.
    const char* titleKey;
    const char* subtitleKey;
    QString shortcut;
    AppTheme::HomeCard card;
    // Without an accent the icon is white and the shadow takes the brand violet.
    std::optional<QColor> accent;
    // When set, this colour is used as it is, so hovering only widens the border; when empty, the
    // violet border also grows more opaque.
    std::optional<QColor> border;
};

// One of the two big cards: its gradient (by the dark-mode flag), a border and a coloured shadow that strengthen
// while hovered, a growth to 1.015 over 200 ms, and the press ripple inside its corners. White under the pro theme.
class ActionCard : public KitButton
{
public:
    // The face grows about its centre, so each side gains half the growth: a face 400 wide needs
    // 400 * 0.015 / 2 = 3 of these 6 pixels.
    static constexpr int kMargin = 6; // room for the growth
    static constexpr qreal kRadius = 18;

    ActionCard(ActionCardLook look, QWidget* parent)
        : KitButton(KitButton::Role::Button, parent), m_look(std::move(look)),
          m_hover(new KitTween(this, 200, QEasingCurve::InOutCubic, [this] { restyle(); })),
          m_ripple(new QVariantAnimation(this))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt deliver the HoverEnter and HoverLeave events that event() turns into tween
        // targets.
        setAttribute(Qt::WA_Hover, true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

        auto* row = new QHBoxLayout(this);
        // The margin lies outside the painted face, so the content sits 20 pixels inside the
        // visible edge, 26 inside the widget's.
        row->setContentsMargins(kMargin + 20, kMargin + 20, kMargin + 20, kMargin + 20);
        row->setSpacing(0);
        m_iconTile = new IconTile(
            52, [this](QPainter& p, const QRectF& r) { paintIconBox(p, r); }, this);
        row->addWidget(m_iconTile, 0, Qt::AlignVCenter);
        row->addSpacing(18);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        m_title = passiveLabel<WrappedLabel>(this);
        m_title->setObjectName(QStringLiteral("cardTitle"));
        m_subtitle = passiveLabel<WrappedLabel>(this);
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        row->addLayout(texts, 1);
        row->addSpacing(10);
        m_pill = passiveLabel(this);
        m_pill->setAlignment(Qt::AlignCenter);
        m_pill->setText(m_look.shortcut);
        m_pill->setContentsMargins(8, 3, 8, 3);
        m_pill->installEventFilter(this); // paints the pill's face under its text
        row->addWidget(m_pill, 0, Qt::AlignVCenter);
        row->addSpacing(8);
        row->addWidget(new IconTile(
                           16,
                           [this](QPainter& p, const QRectF& r) {
                               const QColor c = AppTheme::proTheme()
                                                    ? AppTheme::textMuted()
                                                    : withOpacity(Qt::white, 0.3 + 0.2 * m_hover->value());
                               Icons::paint(p, r, Icons::Icon::ArrowRight, c);
                           },
                           this),
                       0, Qt::AlignVCenter);

        m_shadow = new ShadowEffect(this);
        m_shadow->setOffset(0, 8);
        // Radius and margin are those of the face at rest in paintEvent(); change them together or
        // the shadow no longer matches the card.
        m_shadow->setShape(kRadius, kMargin);
        setGraphicsEffect(m_shadow);

        m_ripple->setDuration(450);
        m_ripple->setStartValue(0.0);
        m_ripple->setEndValue(1.0);
        // Connected after the start and end values are set, and repaints the card at each step of
        // the ripple.
        connect(m_ripple, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_rippleT = v.toReal();
            update();
        });
        // Bound last because restyle() uses the labels, the icon tile and the shadow, all of which
        // have to exist by then.
        bindAppearance(this, [this] { restyle(); });
    }

    // The width at which the title still fits on one line beside the icon box and the shortcut pill.
    int oneLineTitleWidth() const
    {
        // Adds up the fixed widths of the constructor's row, so a spacing changed there must be
        // changed here too. With a title 150 wide and a pill 60 wide: 26 + 26 + 52 + 18 + 151 + 10
        // + 60 + 8 + 16 = 367. The title gets one spare pixel; the closing 8 and 16 are the gap
        // before the arrow and the arrow itself.
        const QMargins m = layout()->contentsMargins();
        return m.left() + m.right() + m_iconTile->width() + 18 +
               QFontMetrics(m_title->font()).horizontalAdvance(m_title->text()) + 1 + 10 + m_pill->sizeHint().width() +
               8 + 16;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverEnter) {
            // Only the target is set here; the tween calls restyle() on the way there, and the
            // painting reads the value it has reached.
            m_hover->moveTo(1.0);
        } else if (e->type() == QEvent::HoverLeave) {
            m_hover->moveTo(0.0);
        }
        return QAbstractButton::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Kept in widget coordinates, the same ones paintEvent() draws in.
        m_rippleCentre = e->position();
        // start() does nothing on a running animation, so without the stop a quick second press
        // would move the centre but not restart the circle.
        m_ripple->stop();
        m_ripple->start();
        QAbstractButton::mousePressEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // Triggers the same clicked signal as the mouse. Returning at once keeps the base
            // class from handling the key a second time. No ripple is shown, since only a mouse
            // press starts one.
            click();
            return;
        }
        KitButton::keyPressEvent(e);
    }

    void paintEvent(QPaintEvent*) override
    {
        const qreal t = m_hover->value();
        const bool pro = AppTheme::proTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF base = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
        // Runs from 1.0 at rest to 1.015 when fully hovered; halfway through the tween it is
        // 1.0075.
        const qreal scale = 1.0 + 0.015 * t;
        const QPointF c = base.center();
        const QRectF face(c.x() - base.width() * scale / 2, c.y() - base.height() * scale / 2, base.width() * scale,
                          base.height() * scale);
        QPainterPath path;
        path.addRoundedRect(face, kRadius, kRadius);
        if (pro) {
            p.fillPath(path, Qt::white);
        } else {
            const std::array<QColor, 3> stops = AppTheme::homeCardGradient(m_look.card);
            QLinearGradient gradient(face.topLeft(), face.bottomRight());
            gradient.setColorAt(0.0, stops[0]);
            gradient.setColorAt(0.5, stops[1]);
            gradient.setColorAt(1.0, stops[2]);
            p.fillPath(path, gradient);
        }
        // At both ends there is nothing to draw, which also covers the idle card, whose value
        // rests at 1.
        if (m_rippleT > 0.0 && m_rippleT < 1.0) {
            p.save();
            // Clips the circle to the rounded corners. The clip has to be undone before the border
            // is drawn, or the outer half of its stroke would be cut away.
            p.setClipPath(path);
            // The face's diagonal is the longest distance between two of its points, so the circle
            // can cover the face from whichever point was pressed inside it. On a face of 240 by
            // 100 the diagonal is 260: halfway through, the radius is 130 and the opacity has
            // fallen from 0.12 to 0.06.
            const qreal radius = std::hypot(face.width(), face.height()) * m_rippleT;
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(pro ? AppTheme::proInk() : QColor(Qt::white), 0.12 * (1.0 - m_rippleT)));
            p.drawEllipse(m_rippleCentre, radius, radius);
            p.restore();
        }
        // The outline widens from 1 to 1.5 with the hover. For its colour the pro theme comes
        // first, then the card's own border, then violet at an opacity of 0.3 rising to 0.5.
        const qreal borderWidth = 1.0 + 0.5 * t;
        QColor borderColour;
        if (pro) {
            borderColour = AppTheme::border();
        } else if (m_look.border) {
            borderColour = *m_look.border;
        } else {
            borderColour = withOpacity(AppTheme::brandViolet(), 0.3 + 0.2 * t);
        }
        p.setPen(QPen(borderColour, borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        if (hasFocus()) {
            p.setPen(QPen(pro ? AppTheme::proInk() : QColor(Qt::white), 2.0));
            // The ring is inset by 4 and its radius reduced by the same 4, to 14, which keeps its
            // corners concentric with the card's.
            p.drawRoundedRect(face.adjusted(4, 4, -4, -4), kRadius - 4, kRadius - 4);
        }
    }

private:
    // Called from the icon tile's paint event with that tile's painter and its 52-pixel square,
    // not with the card's coordinates.
    void paintIconBox(QPainter& p, const QRectF& r)
    {
        const bool pro = AppTheme::proTheme();
        QPainterPath path;
        path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        if (pro) {
            p.fillPath(path, AppTheme::border());
        } else {
            p.fillPath(path, withOpacity(Qt::black, 0.25));
            p.setPen(QPen(withOpacity(m_look.accent.value_or(Qt::white), 0.1), 1.0));
            p.drawPath(path);
        }
        const QColor iconColour = pro ? AppTheme::proInk() : m_look.accent.value_or(Qt::white);
        // Centres a 26-pixel icon: in the 52-pixel tile it runs from 13 to 39 in both directions.
        Icons::paint(p, QRectF(r.center().x() - 13, r.center().y() - 13, 26, 26), m_look.icon, iconColour);
    }

    // Runs at each step of the hover tween as well as on an appearance change, so it has to stay
    // cheap and give the same result when repeated.
    void restyle()
    {
        const qreal t = m_hover->value();
        const bool pro = AppTheme::proTheme();
        // paintEvent() does not draw the button's own text. It is set because Qt reports a
        // button's text as its accessible name by default; the visible title is the label set
        // below.
        setText(AppStrings::t(m_look.titleKey));
        setAccessibleDescription(AppStrings::t(m_look.subtitleKey));
        setLabelStyle(m_title, uiFont(17, QFont::Bold), pro ? AppTheme::proInk() : QColor(Qt::white));
        m_title->setText(AppStrings::t(m_look.titleKey));
        setLabelStyle(m_subtitle, uiFont(13), pro ? AppTheme::textSecondary() : withOpacity(Qt::white, 0.6));
        m_subtitle->setText(AppStrings::t(m_look.subtitleKey));
        setLabelStyle(m_pill, uiFont(10), pro ? AppTheme::textMuted() : withOpacity(Qt::white, 0.5));
        const QColor shadowColour = m_look.accent.value_or(AppTheme::brandViolet());
        // The pro theme's white card has no shadow. The colour and blur are still updated, so they
        // are right as soon as the effect is enabled again.
        m_shadow->setEnabled(!pro);
        // Over the hover the opacity goes from 0.12 to 0.20 and the blur radius from 24 to 32.
        m_shadow->setColor(withOpacity(shadowColour, 0.12 + 0.08 * t));
        m_shadow->setBlurRadius(24 + 8 * t);
        update();
        m_iconTile->update();
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Runs before the label handles its own paint event. The painter ends with this block, so
        // it is closed before the label opens one on the same widget, and the text lands on top of
        // the face.
        if (watched == m_pill && e->type() == QEvent::Paint) {
            const bool pro = AppTheme::proTheme();
            QPainter p(m_pill);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(pro ? AppTheme::border() : withOpacity(Qt::white, 0.12), 1.0));
            p.setBrush(pro ? AppTheme::border() : withOpacity(Qt::white, 0.08));
            p.drawRoundedRect(QRectF(m_pill->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        // The base filter returns false for the paint event, so the label still receives it;
        // returning true would leave the pill without its text.
        return QAbstractButton::eventFilter(watched, e);
    }

    ActionCardLook m_look;
    KitTween* m_hover;
    QVariantAnimation* m_ripple;
    // 1 means that no ripple is running, so a new card does not draw one before its first press.
    qreal m_rippleT = 1.0;
    QPointF m_rippleCentre;
    ShadowEffect* m_shadow = nullptr;
    IconTile* m_iconTile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_pill = nullptr;
};

// A card that only changes its look while hovered: surface, corner radius 14, a border that takes on a colour and
// a faint shadow of it over 200 ms.
class HoverCard : public QWidget
{
public:
    // The hover colour is passed as a function, not a value, so that it is looked up again at each
    // restyle and repaint and follows the theme.
    HoverCard(std::function<QColor()> hoverColour, qreal borderOpacity, qreal shadowOpacity, QWidget* parent)
        : QWidget(parent), m_hoverColour(std::move(hoverColour)), m_borderOpacity(borderOpacity),
          m_shadowOpacity(shadowOpacity),
          m_hover(new KitTween(this, 200, QEasingCurve::InOutCubic, [this] { restyle(); }))
    {
        setAttribute(Qt::WA_Hover, true);
        m_shadow = new ShadowEffect(this);
        m_shadow->setOffset(0, 0);
        m_shadow->setBlurRadius(16);
        m_shadow->setShape(14);
        setGraphicsEffect(m_shadow);
        // restyle() dereferences the shadow, so this comes after its creation. A subclass binds
        // its texts separately in its own constructor.
        bindAppearance(this, [this] { restyle(); });
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverEnter) {
            m_hover->moveTo(1.0);
        } else if (e->type() == QEvent::HoverLeave) {
            m_hover->moveTo(0.0);
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        const qreal t = m_hover->value();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(path, AppTheme::surface());
        p.setPen(QPen(mix(AppTheme::border(), withOpacity(m_hoverColour(), m_borderOpacity), t), 1.0));
        p.drawPath(path);
    }

private:
    void restyle()
    {
        // The opacity scales with the tween: at 0 the shadow is fully transparent, halfway with a
        // limit of 0.08 it is 0.04.
        m_shadow->setColor(withOpacity(m_hoverColour(), m_shadowOpacity * m_hover->value()));
        update();
    }

    std::function<QColor()> m_hoverColour;
    qreal m_borderOpacity;
    qreal m_shadowOpacity;
    KitTween* m_hover;
    ShadowEffect* m_shadow = nullptr;
};

// A figure: its icon, the value in JetBrains Mono 24 bold, and the label under it, centred, in its colour.
class StatCard : public HoverCard
{
public:
    // The colour function is copied into the base class, not moved, because the icon and the
    // appearance callback below capture it as well.
    StatCard(Icons::Icon icon, std::function<QColor()> colour, const char* labelKey, QWidget* parent)
        : HoverCard(colour, 0.3, 0.08, parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 18, 16, 18);
        column->setSpacing(0);
        column->addWidget(
            new IconTile(
                20, [icon, colour](QPainter& p, const QRectF& r) { Icons::paint(p, r, icon, colour()); }, this),
            0, Qt::AlignHCenter);
        column->addSpacing(8);
        m_value = new QLabel(this);
        m_value->setObjectName(QStringLiteral("statValue"));
        m_value->setAlignment(Qt::AlignCenter);
        column->addWidget(m_value);
        column->addSpacing(2);
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        // Styles the value label but leaves its text alone: the figure belongs to the code that
        // holds valueLabel(), while the caption is translated here.
        bindAppearance(this, [this, label, colour, labelKey] {
            setLabelStyle(m_value, uiFont(24, QFont::Bold), colour());
            setLabelStyle(label, uiFont(11), AppTheme::textMuted());
            label->setText(AppStrings::t(labelKey));
        });
    }

    // The label stays owned by the card; a caller may set its text but must not keep the pointer
    // longer than the card lives.
    QLabel* valueLabel() const { return m_value; }

private:
    QLabel* m_value = nullptr;
};

// A security feature: an accent icon box, the title (13, weight 600) over the subtitle (11).
class FeatureCard : public HoverCard
{
public:
    // The title is a function so that one class serves both fixed algorithm names and titles that
    // must be translated again after a language change.
    FeatureCard(Icons::Icon icon, std::function<QString()> title, const char* subtitleKey, QWidget* parent)
        : HoverCard([] { return AppTheme::accent(); }, 0.25, 0.06, parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(14);
        row->addWidget(new IconTile(
                           36,
                           [icon](QPainter& p, const QRectF& r) {
                               QPainterPath path;
                               path.addRoundedRect(r, 10, 10);
                               p.fillPath(path, AppTheme::accentSoft());
                               // An inset of 9 on each side of the 36-pixel box leaves an 18-pixel
                               // icon.
                               Icons::paint(p, r.adjusted(9, 9, -9, -9), icon, AppTheme::accent());
                           },
                           this),
                       0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleLabel = new QLabel(this);
        auto* subLabel = new WrappedLabel(this);
        texts->addWidget(titleLabel);
        texts->addWidget(subLabel);
        row->addLayout(texts, 1);
        bindAppearance(this, [titleLabel, subLabel, title, subtitleKey] {
            setLabelStyle(titleLabel, uiFont(13, QFont::DemiBold), AppTheme::textPrimary());
            titleLabel->setText(title());
            setLabelStyle(subLabel, uiFont(11), AppTheme::textSecondary());
            subLabel->setText(AppStrings::t(subtitleKey));
        });
    }
};

} // namespace

HomeScreen::HomeScreen(std::unique_ptr<ConnectivitySource> source, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width. With the horizontal bar switched off there is no
    // scrolling sideways, so narrow windows depend on wrapping texts and on the stacked hero.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    // The viewport fills its own background separately from the scroll area, so both have to be
    // switched off for the gradient to show.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(new GradientBackground(scroll, true, 1.2, this));

    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(kSideMargin, 28, kSideMargin, 36);
    auto* host = new QWidget(page);
    host->setMaximumWidth(kColumnMaxWidth);
    centre->addWidget(host);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(host);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 1);
    auto* badge = new ConnectivityBadge(host);
    // Held as a plain QWidget because the badge class is local to this file. badgeText() and
    // refresh() cast it back with static_cast, so nothing but a ConnectivityBadge may be stored
    // here.
    m_badge = badge;
    header->addWidget(badge, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addSpacing(36);

    // Hero: the title on the left, the two action cards on the right, split 5 to 4; in a page too narrow for the
    // cards' titles on one line, the cards come under the title at full width (see updateHeroDirection).
    auto* hero = new QBoxLayout(QBoxLayout::LeftToRight);
    m_hero = hero;
    hero->setSpacing(kHeroGap);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(new AlgoBadge(host), 0, Qt::AlignLeft);
    left->addSpacing(18);
    auto* heroTitle = new GradientText(QString(), uiFont(40, QFont::ExtraBold, -1.2), Qt::AlignLeft, host);
    heroTitle->setObjectName(QStringLiteral("heroTitle"));
    heroTitle->setLineHeight(1.1);
    left->addWidget(heroTitle);
    left->addSpacing(14);
    auto* heroSubtitle = new WrappedLabel(host);
    heroSubtitle->setObjectName(QStringLiteral("heroSubtitle"));
    heroSubtitle->setLineHeight(24);
    left->addWidget(heroSubtitle);
    left->addStretch(1);
    hero->addLayout(left, 5);

    auto* right = new QVBoxLayout;
    // Each card keeps 6 empty pixels around its face, so a layout spacing of 14 - 12 = 2 gives a
    // visible gap of 6 + 2 + 6 = 14.
    right->setSpacing(14 - 2 * ActionCard::kMargin);
    auto* encrypt = new ActionCard({Icons::Icon::Lock, "home_action_encrypt", "home_action_encrypt_sub",
                                    QStringLiteral("Ctrl+E"), AppTheme::HomeCard::Encrypt, std::nullopt, std::nullopt},
                                   host);
    encrypt->setObjectName(QStringLiteral("encryptCard"));
    auto* decrypt = new ActionCard({Icons::Icon::LockOpen, "home_action_decrypt", "home_action_decrypt_sub",
                                    QStringLiteral("Ctrl+D"), AppTheme::HomeCard::Decrypt, AppTheme::success(),
                                    withOpacity(AppTheme::success(), 0.2)},
                                   host);
    decrypt->setObjectName(QStringLiteral("decryptCard"));
    // The header knows the cards only as QAbstractButton; updateHeroDirection() casts them back to
    // ActionCard to measure their titles.
    m_encryptCard = encrypt;
    m_decryptCard = decrypt;
    right->addWidget(encrypt);
    right->addWidget(decrypt);
    right->addStretch(1);
    // The text column must stay item 0 of the hero and the cards item 1, since
    // updateHeroDirection() sets their stretch by index.
    hero->addLayout(right, 4);
    column->addLayout(hero);
    column->addSpacing(32);

    // Figures.
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    auto* stored = new StatCard(
        Icons::Icon::Storage, [] { return AppTheme::accent(); }, "home_stat_slots", host);
    stored->setObjectName(QStringLiteral("storedStat"));
    m_countLabel = stored->valueLabel();
    auto* bits = new StatCard(
        Icons::Icon::Shield, [] { return AppTheme::accentLight(); }, "home_stat_bits", host);
    // A constant figure: neither refresh() nor the card's appearance callback writes to it.
    bits->valueLabel()->setText(QStringLiteral("256"));
    stats->addWidget(stored, 1);
    stats->addWidget(bits, 1);
    column->addLayout(stats);
    column->addSpacing(32);

    // Security features.
    auto* sectionLabel = new QLabel(host);
    column->addWidget(sectionLabel);
    column->addSpacing(12);
    auto* features = new QHBoxLayout;
    features->setSpacing(12);
    // Both helpers return a function that yields a title. The first gives the same text in every
    // language, the second looks its key up at each call. The inner lambdas keep only the pointer,
    // so the argument has to be a literal or live equally long.
    const auto fixed = [](const char* text) { return [text] { return QString::fromLatin1(text); }; };
    const auto keyed = [](const char* key) { return [key] { return AppStrings::t(key); }; };
    auto* leftColumn = new QVBoxLayout;
    leftColumn->setSpacing(12);
    leftColumn->addWidget(new FeatureCard(Icons::Icon::Shield, fixed("AES-256-GCM"), "home_feat_aes_sub", host));
    leftColumn->addWidget(new FeatureCard(Icons::Icon::Block, keyed("home_feat_bf_title"), "home_feat_bf_sub", host));
    auto* rightColumn = new QVBoxLayout;
    rightColumn->setSpacing(12);
    rightColumn->addWidget(new FeatureCard(Icons::Icon::Key, fixed("PBKDF2-SHA512"), "home_feat_pbkdf2_sub", host));
    rightColumn->addWidget(
        new FeatureCard(Icons::Icon::WifiOff, keyed("home_feat_offline_title"), "home_feat_offline_sub", host));
    features->addLayout(leftColumn, 1);
    features->addLayout(rightColumn, 1);
    column->addLayout(features);
    column->addStretch(1);
    scroll->setWidget(page);
    page->setAutoFillBackground(false); // setWidget() turned it on; the background shows through

    connect(encrypt, &QAbstractButton::clicked, this, [this] {
        // The action is checked at the click, not when connecting, so the card does nothing until
        // setActions() has supplied one. The reload flag goes up before the call and is therefore
        // set whatever the action does to this page's visibility.
        if (m_openEncrypt) {
            // The figure is read again when this page shows after the encrypt page has closed.
            m_reloadOnShow = true;
            m_openEncrypt();
        }
    });
    connect(decrypt, &QAbstractButton::clicked, this, [this] {
        if (m_openDecrypt) {
            m_openDecrypt();
        }
    });

    // Bound after the badge, the figure and both cards have been stored, because refresh() and
    // updateHeroDirection() dereference them. The direction is worked out again here since a new
    // language changes the width of the card titles.
    bindAppearance(this, [this, title, heroTitle, heroSubtitle, sectionLabel, badge] {
        setLabelStyle(title, uiFont(22, QFont::Bold, -0.5), AppTheme::textPrimary());
        title->setText(AppStrings::t("nav_home"));
        heroTitle->setText(AppStrings::t("home_hero_title"));
        setLabelStyle(heroSubtitle, uiFont(15), AppTheme::textSecondary());
        heroSubtitle->setText(AppStrings::t("home_hero_subtitle"));
        setLabelStyle(sectionLabel, uiFont(11, QFont::Bold, 1.5), AppTheme::textMuted());
        sectionLabel->setText(AppStrings::t("home_section_security"));
        badge->relabel();
        refresh();
        updateHeroDirection();
    });

    // Using this page as the context ends the connection when the page is destroyed. Each
    // notification starts a new listing, and the generation counter settles overlapping ones.
    connect(&seedsRefreshNotifier(), &NotifierBase::changed, this, [this] { loadStats(); });
    loadStats();
    if (source) {
        // Ownership leaves the unique_ptr here and passes to the page through the Qt parent that
        // watch() sets.
        watch(source.release());
    }
}

void HomeScreen::watchConnectivity()
{
    // Makes a second call harmless and leaves a source given to the constructor in place; a
    // replaced source would stay connected and go on triggering queries.
    if (m_source == nullptr) {
        watch(Connectivity::systemSource().release());
    }
}

void HomeScreen::watch(ConnectivitySource* source)
{
    // The pointer must not be null, as it is used at once. It has to be stored before
    // checkInternet(), which queries through the member.
    m_source = source;
    m_source->setParent(this);
    // The signal serves only as a trigger. The state itself comes from the answer to a fresh
    // query, so the first check and later changes take the same path.
    connect(m_source, &ConnectivitySource::changed, this, [this] { checkInternet(); });
    checkInternet();
}

HomeScreen::~HomeScreen() = default;

void HomeScreen::setActions(std::function<void()> openEncrypt, std::function<void()> openDecrypt)
{
    // Either function may be empty, in which case its card ignores clicks. A later call replaces
    // both.
    m_openEncrypt = std::move(openEncrypt);
    m_openDecrypt = std::move(openDecrypt);
}

QString HomeScreen::badgeText() const
{
    return static_cast<ConnectivityBadge*>(m_badge)->text();
}

void HomeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_reloadOnShow) {
        // Cleared before loading, so one click on the encrypt card leads to one reload at the next
        // show, and ordinary shows cost no listing.
        m_reloadOnShow = false;
        loadStats();
    }
}

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateHeroDirection();
}

void HomeScreen::updateHeroDirection()
{
    // The page's own width decides, not the column's: the column narrows by a scroll bar's width when the page
    // starts to scroll, and a choice that changed the height would then flip back and forth.
    const int column = qMin(kColumnMaxWidth, width() - kSideMargin * 2);
    // The cards' share of the 5 to 4 split after the gap, which must match the stretch factors
    // below. A page 900 wide has a column of 900 - 72 = 828, and (828 - 32) * 4 / 9 = 353 in whole
    // pixels: too little for a card that needs 367, so the hero is stacked. At the full column of
    // 1000 the share is 430 and the cards fit beside the title.
    const int cardColumn = (column - kHeroGap) * 4 / 9;
    // The wider of the two cards decides, so that both titles stay on one line.
    const int needed = qMax(static_cast<ActionCard*>(m_encryptCard)->oneLineTitleWidth(),
                            static_cast<ActionCard*>(m_decryptCard)->oneLineTitleWidth());
    const bool beside = cardColumn >= needed;
    m_hero->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_hero->setSpacing(beside ? kHeroGap : kStackedHeroGap);
    // Stretch works along the layout's direction. Once the hero is stacked, 5 to 4 would divide
    // its height, so both factors drop to 0 there.
    m_hero->setStretch(0, beside ? 5 : 0);
    m_hero->setStretch(1, beside ? 4 : 0);
}

bool HomeScreen::cardsBesideTitle() const
{
    return m_hero->direction() == QBoxLayout::LeftToRight;
}

void HomeScreen::loadStats()
{
    // Each call takes a new number and its continuation compares it with the latest. If calls 1
    // and 2 overlap, answer 1 finds the counter at 2 and is dropped even when it arrives last,
    // without emitting statsLoaded().
    const quint64 generation = ++m_statsGeneration;
    // Not SeedsStorage::loadAllAsync() (Qt's global pool, which the raster painter needs free: see
    // SeedsScreen::reload).
    // Only the count leaves the worker: the packets are let go there, with the memory they took. Handed here, their
    // last copy (the future's) went with the continuation's event, and freeing thousands of packets held the
    // interface thread for tens of milliseconds.
    DedicatedThread::run(
        [] {
            // The list is a temporary that dies at the end of this statement, so its memory has
            // already been given up when the next line asks for free pages to be released. Keeping
            // it in a variable would undo that order.
            const qsizetype count = SeedsStorage::loadAll().size();
            HeapTrim::releaseFreePages();
            return count;
        },
        {}, "quarvel-list", DedicatedThread::Priority::Background)
        .then(this,
              [this, generation](qsizetype count) {
                  // Runs on the page's thread because the page is the continuation's context, so
                  // the counter and the members need no lock.
                  if (generation != m_statsGeneration) {
                      return;
                  }
                  m_storedCount = static_cast<int>(count);
                  // The label is updated before the signal, so a listener already sees the new
                  // figure both in storedCount() and on the page.
                  refresh();
                  Q_EMIT statsLoaded();
              })
        .onFailed(this, [] {
            // The listing handles unreadable folders itself; anything else leaves the figure as it was.
        });
}

void HomeScreen::checkInternet()
{
    // Counted apart from the listings, so a new listing does not invalidate a running query.
    // m_source must be set by now, which holds because the calls come from watch() and the
    // connection made there.
    const quint64 generation = ++m_queryGeneration;
    m_source->query()
        .then(this,
              [this, generation](const QList<ConnectionKind>& kinds) {
                  if (generation != m_queryGeneration) {
                      return;
                  }
                  m_online = Connectivity::isOnline(kinds);
                  refresh();
                  Q_EMIT connectivityChecked();
              })
        .onFailed(this, [this, generation] {
            // An outdated failure has to be dropped as well, or it would overwrite a newer
            // successful answer with the warning.
            if (generation != m_queryGeneration) {
                return;
            }
            // A query that fails shows the warning: better a false alarm than a false reassurance.
            m_online = true;
            refresh();
            Q_EMIT connectivityChecked();
        });
}

void HomeScreen::refresh()
{
    // Writes both values whichever of them changed, which is harmless because they come straight
    // from the members. Before the first answers these are 0 and offline.
    static_cast<ConnectivityBadge*>(m_badge)->setOnline(m_online);
    m_countLabel->setText(QString::number(m_storedCount));
}
