#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QEasingCurve>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QVariantAnimation;

// The control kit: what every clickable control of the interface shares, written once. A kit control takes the
// keyboard focus (Tab) and paints a focus ring while it has it; Space and Enter press it; assistive technology sees
// its role, its name (the visible text, or the accessible name an icon-only control is given), its state, and
// accessible actions ("Press", "Toggle") that do exactly what a click does: the same clicked() signal, so the page
// stores the choice and the picture follows, instead of only the reported state changing.
class KitButton : public QAbstractButton
{
    Q_OBJECT
public:
    // What the control is to a screen reader.
    enum class Role {
        Button,   // a push button
        CheckBox, // a tick box, or a card that ticks
        Switch,   // an on/off switch (reported as a check box: the accessibility layer has no switch role)
        Chip,     // one exclusive choice among a group's chips (a radio button); arrows move between its siblings
        Link,     // a text link
    };

    explicit KitButton(Role role, QWidget* parent = nullptr);

    Role kitRole() const { return m_role; }

    // The page owns the checked state: a click (or a key, or an accessible action) only emits clicked(), and the
    // page sets the state once the choice is stored. Off by default.
    void setStateOwnedByPage(bool owned) { m_pageOwnsState = owned; }
    bool stateOwnedByPage() const { return m_pageOwnsState; }

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Role m_role;
    bool m_pageOwnsState = false;
};

// The check box: a 20-pixel box, then its text (wrapped to the width it is given). Unticked, the box is an outline in
// the secondary text colour on the surface, plain in every theme; ticked, it is filled with its colour (the accent,
// or the one given) and holds a white tick. It ticks itself on a click, Space, Enter or its "Toggle" action.
class KitCheckBox : public KitButton
{
    Q_OBJECT
public:
    explicit KitCheckBox(const QString& text, QWidget* parent = nullptr);

    // The ticked box's colour, asked at each paint; empty for the accent.
    void setTickColour(std::function<QColor()> colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int kBox = 20;
    static constexpr int kGap = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect(int width) const;

    std::function<QColor()> m_tickColour;
};

// The spinner: a 270-degree arc that turns once every 900 ms, only while it can be seen; the page's sign that
// something is running. The arc (diameter across, stroke wide) sits in the middle of the widget.
class KitSpinner : public QWidget
{
    Q_OBJECT
public:
    KitSpinner(qreal diameter, qreal stroke, QWidget* parent = nullptr);
    // A spinner side pixels square whose arc fills it, its stroke a ninth of the side (at least 2).
    static KitSpinner* sized(int side, QWidget* parent = nullptr);

    // Invalid: the accent colour.
    void setColour(const QColor& colour);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_diameter;
    qreal m_stroke;
    QColor m_colour;
    qreal m_angle = 0.0;
    QVariantAnimation* m_turn = nullptr;
};

// The kit's animated value: it slides from where it is to a target over a fixed time with an easing curve, calling
// onStep at every step (the owner repaints or restyles). moveTo() jumps without animating when asked, or while the
// owner widget is hidden (a state shown for the first time, or read from a service).
class KitTween : public QObject
{
    Q_OBJECT
public:
    KitTween(QWidget* owner, int durationMs, QEasingCurve curve, std::function<void()> onStep);

    qreal value() const { return m_value; }
    // The value it is heading for (its value when it is not moving).
    qreal target() const { return m_target; }
    void moveTo(qreal target, bool animate = true);

private:
    QWidget* m_owner;
    QVariantAnimation* m_anim;
    std::function<void()> m_onStep;
    qreal m_value = 0.0;
    qreal m_target = 0.0;
};

// The divider: a 1-high line in the border colour, between the rows of a card.
class KitDivider : public QWidget
{
    Q_OBJECT
public:
    explicit KitDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace Kit {

// The focus ring of a control reached with the keyboard: a 2-wide accent line just inside rect.
void paintFocusRing(QPainter& p, const QRectF& rect, qreal radius);

// Makes widget a status to assistive technology: an alert whose accessible name is what it says, read out by
// announce(). Call it before anything asks about the widget's accessibility (in its constructor).
void markStatus(QWidget* widget);

// Tells screen readers about widget's text now: a status, warning or error that has just appeared or changed (shown,
// renamed and alerted, which is what the desktop's screen readers listen for). A hidden widget is not announced.
void announce(QWidget* widget);

// Tests only: observer is told of every announcement that announce() makes (Qt hands accessibility notices to no one
// without a platform bridge, as offscreen). Null removes it.
using AnnounceObserver = void (*)(QWidget* widget);
void setAnnounceObserverForTesting(AnnounceObserver observer);

// Where the focus given to page itself lands (target, or page when target is null): when the page opens, comes back
// to the top, or after an unlock. Unlike a focus proxy, this makes no Tab stop of the page: a proxy would, and Tab
// from the page's last control would then jump back to target instead of going round every control.
void forwardFocus(QWidget* page, QWidget* target);

// Gives page the keyboard focus: to the target forwardFocus named for it when it has one, else to page itself.
void focusPage(QWidget* page, Qt::FocusReason reason = Qt::OtherFocusReason);

} // namespace Kit
