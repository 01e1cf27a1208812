/*
 * Gives the kit's controls their shared keyboard, painting and accessibility behaviour, and gives
 * pages helpers for announcements and focus. Enter and the accessible actions go through click(),
 * so they run nextCheckState() and emit clicked() as the pointer does. One accessibility factory
 * serves the whole program; the code that needs it asks for it to be installed, and repeated
 * requests have no effect. Focus forwarding is kept in a child object of the page, which
 * forwardFocus() creates and focusPage() finds again.
 */
#include "widgets/control_kit.h"

#include "app_theme.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QtMath>

#include <atomic>

namespace {

// The switch has no default case, so a compiler that warns about unhandled enumerators points here
// when a role is added.
QAccessible::Role accessibleRole(KitButton::Role role)
{
    switch (role) {
    case KitButton::Role::CheckBox:
    case KitButton::Role::Switch:
        return QAccessible::CheckBox;
    case KitButton::Role::Chip:
        return QAccessible::RadioButton;
    case KitButton::Role::Link:
        return QAccessible::Link;
    case KitButton::Role::Button:
        break;
    }
    return QAccessible::Button;
}

// What assistive technology sees of a kit control. Its actions click the control, as the pointer does: Qt's own
// button interface toggles a check button's state without a click, which a page that stores the choice never hears.
class KitButtonAccessible : public QAccessibleWidget
{
public:
    // The role is read once, which is enough because a KitButton's role is fixed at construction.
    explicit KitButtonAccessible(KitButton* button) : QAccessibleWidget(button, accessibleRole(button->kitRole())) {}

    KitButton* button() const { return static_cast<KitButton*>(widget()); }

    // The name is the first non-empty one of the accessible name, the visible text and the
    // tooltip. Mnemonic marks are then removed, so "&Save" is heard as "Save".
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            QString name = widget()->accessibleName();
            if (name.isEmpty()) {
                name = button()->text();
            }
            if (name.isEmpty()) {
                name = widget()->toolTip();
            }
            return QString(name).remove(QLatin1Char('&'));
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        if (button()->isDown()) {
            s.pressed = true;
        }
        return s;
    }

    // A disabled control offers just the base class's actions, which matches doAction() ignoring
    // requests while disabled.
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (!widget()->isEnabled()) {
            return;
        }
        // Both names are accepted for every kind of control, so a press request also works on a
        // checkable one.
        if (actionName == pressAction() || actionName == toggleAction()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName == pressAction() || actionName == toggleAction()) {
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        }
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }
};

// Links markStatus(), which sets this property, with kitAccessible(), which reads it. A widget
// without it reads as false.
const char* const kStatusProperty = "kitStatus";

// Qt asks with the object's own class name first and then with those of its base classes.
// Returning null passes the question on to other factories and then to the next base class.
QAccessibleInterface* kitAccessible(const QString& className, QObject* object)
{
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    // A KitCheckBox also ends up here: its own name is not handled, so Qt goes on to its base
    // class KitButton.
    if (className == QLatin1String("KitButton")) {
        return new KitButtonAccessible(static_cast<KitButton*>(object));
    }
    if (className == QLatin1String("KitDivider")) {
        // Heard as a separator, not as an empty frame among the page's controls.
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Separator);
    }
    // Reached at the QWidget step of the class chain, so a widget whose more derived class already
    // has an interface does not become an alert through this property.
    if (className == QLatin1String("QWidget") && object->property(kStatusProperty).toBool()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    }
    return nullptr;
}

void installKitFactory()
{
    // A local static is initialised once, even with several threads, so each constructor can call
    // this without installing the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&kitAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

// Passes the focus that its page receives on to the page's target.
class FocusForwarder : public QObject
{
public:
    // The page is both parent and watched object: the forwarder dies with it, so m_page stays
    // valid. The target may be deleted earlier, which is why it is held in a QPointer.
    explicit FocusForwarder(QWidget* page) : QObject(page), m_page(page) { page->installEventFilter(this); }

    void setTarget(QWidget* target) { m_target = target; }
    // The target, when it can take the focus now.
    QWidget* usableTarget() const
    {
        // Visibility is judged relative to the page, so a target counts as usable even before the
        // page itself is shown, as long as nothing between the two is hidden.
        return m_target && m_target->isVisibleTo(m_page) && m_target->isEnabled() ? m_target.data() : nullptr;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // hasFocus() keeps a FocusIn event from pulling the focus back when the page no longer
        // holds it.
        if (watched == m_page && event->type() == QEvent::FocusIn && m_page->hasFocus()) {
            if (QWidget* target = usableTarget()) {
                target->setFocus(static_cast<QFocusEvent*>(event)->reason());
            }
        }
        // The event is not consumed: the page still handles its own FocusIn.
        return false;
    }

private:
    QWidget* m_page;
    QPointer<QWidget> m_target;
};

bool isEnterKey(const QKeyEvent* event)
{
    // The keypad's Enter carries KeypadModifier, which is masked out. Any other modifier, as in
    // Ctrl+Enter or Shift+Enter, makes the test fail.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

KitButton::KitButton(Role role, QWidget* parent) : QAbstractButton(parent), m_role(role)
{
    installKitFactory();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    if (role == Role::CheckBox || role == Role::Switch || role == Role::Chip) {
        setCheckable(true);
    }
}

// Qt calls this before it emits clicked(). Skipping the base class leaves the tick as it was,
// while clicked() still reaches the page that owns the state.
void KitButton::nextCheckState()
{
    if (!m_pageOwnsState) {
        QAbstractButton::nextCheckState();
    }
}

// The chip group: the chips that share a parent, in their Tab order.
static QList<KitButton*> chipGroup(const KitButton* chip)
{
    QList<KitButton*> group;
    const QWidget* parent = chip->parentWidget();
    // Without a parent the group is empty, so keyPressEvent() finds index -1 and moves nothing.
    if (parent == nullptr) {
        return group;
    }
    // The focus chain is a ring, so the walk ends when it comes back to parent, or at the first
    // widget outside it. Other controls inside parent are passed over.
    for (QWidget* w = parent->nextInFocusChain(); w != nullptr && w != parent; w = w->nextInFocusChain()) {
        auto* other = qobject_cast<KitButton*>(w);
        if (other != nullptr && other->parentWidget() == parent && other->kitRole() == KitButton::Role::Chip &&
            !group.contains(other)) {
            group << other;
        } else if (!parent->isAncestorOf(w)) {
            break;
        }
    }
    return group;
}

void KitButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (m_role == Role::Chip && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        // Arrows move between the chips of the group (the choice is made with Space or Enter, as with a click).
        const QList<KitButton*> group = chipGroup(this);
        const int at = group.indexOf(this);
        const int step = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1;
        // Hidden and disabled chips are skipped, and the ends do not wrap: with three chips, Right
        // on index 2 gives i = 3, the loop does not run and the focus stays.
        for (int i = at + step; at >= 0 && i >= 0 && i < group.size(); i += step) {
            if (group[i]->isVisible() && group[i]->isEnabled()) {
                group[i]->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        // Accepted even when the focus did not move, so an arrow at the end of the group does not
        // go on to the parent.
        event->accept();
        return;
    }
    // A held Enter clicks once, on its first press; the repeats go to the base class.
    if (isEnterKey(event) && !event->isAutoRepeat()) {
        if (isEnabled()) {
            click();
        }
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

KitCheckBox::KitCheckBox(const QString& text, QWidget* parent) : KitButton(Role::CheckBox, parent)
{
    setText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void KitCheckBox::setTickColour(std::function<QColor()> colour)
{
    m_tickColour = std::move(colour);
    update();
}

// Measures the wrapped text for a given width; painting and heightForWidth() share it so that they
// agree. At width 200 the text starts at 4 + 20 + 10 = 34 and wraps at 200 - 34 - 4 = 162. The
// wrap width stays at least 1 on a very narrow widget, and the height is at least that of the box.
QRect KitCheckBox::textRect(int width) const
{
    const int left = 4 + kBox + kGap;
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, qMax(1, width - left - 4), 100000),
                                                    Qt::TextWordWrap | Qt::AlignLeft, text());
    return QRect(left, 4, bounds.width(), qMax(bounds.height(), kBox));
}

QSize KitCheckBox::sizeHint() const
{
    // The last pixel leaves the text one more than its measured advance, so a line does not wrap
    // at its own hint.
    const int oneLine = 4 + kBox + kGap + fontMetrics().horizontalAdvance(text()) + 4 + 1;
    return {oneLine, heightForWidth(oneLine)};
}

QSize KitCheckBox::minimumSizeHint() const
{
    return {4 + kBox + kGap + 40, kBox + 8};
}

int KitCheckBox::heightForWidth(int width) const
{
    // The 8 is the 4-pixel margin above and below the text.
    return textRect(width).height() + 8;
}

void KitCheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    const QRect text = textRect(width());
    // Centres the box on the first line, however many follow. With a 16-pixel line the offset is
    // (16 - 20) / 2 = -2, so the box starts 2 pixels above the text.
    const QRectF box(4, text.top() + (qMin(text.height(), fontMetrics().height()) - kBox) / 2.0, kBox, kBox);
    const QColor tick = m_tickColour ? m_tickColour() : AppTheme::accent();
    if (isChecked()) {
        p.setPen(QPen(tick, 1.5));
        p.setBrush(tick);
    } else {
        p.setPen(QPen(underMouse() ? tick : AppTheme::textSecondary(), 1.5));
        p.setBrush(AppTheme::surface());
    }
    // The inset is half of the 1.5-pixel pen, which keeps the outline within the box.
    p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    if (isChecked()) {
        Icons::paint(p, box.adjusted(2, 2, -2, -2), Icons::Icon::Check, Qt::white);
    }
    p.setPen(AppTheme::textPrimary());
    p.setFont(font());
    p.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, this->text());
    if (hasFocus()) {
        Kit::paintFocusRing(p, QRectF(rect()), 8);
    }
}

KitSpinner::KitSpinner(qreal diameter, qreal stroke, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(stroke), m_turn(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Leaves one stroke of room on each side of the arc: diameter 24 with stroke 3 needs 30
    // pixels.
    const int side = qCeil(diameter + 2 * stroke);
    setMinimumSize(side, side);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toReal();
        update();
    });
}

KitSpinner* KitSpinner::sized(int side, QWidget* parent)
{
    // A side of 36 gives stroke 4 and diameter 28; a side of 16 is below the limit and gives
    // stroke 2 and diameter 12.
    const qreal stroke = qMax(2.0, side / 9.0);
    auto* spinner = new KitSpinner(side - 2 * stroke, stroke, parent);
    // Replaces the minimum size that the constructor computed, so the widget is exactly side
    // pixels.
    spinner->setFixedSize(side, side);
    return spinner;
}

void KitSpinner::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void KitSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A stopped animation starts again from its first value, so the arc begins at 0 degrees each
    // time it is shown.
    m_turn->start();
}

void KitSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

void KitSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF arc((width() - m_diameter) / 2.0, (height() - m_diameter) / 2.0, m_diameter, m_diameter);
    p.setPen(QPen(m_colour.isValid() ? m_colour : AppTheme::accent(), m_stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise; the minus sign makes the turn
    // clockwise. An angle of 90 gives a start of -1440.
    p.drawArc(arc, qRound(-m_angle * 16), 270 * 16);
}

KitTween::KitTween(QWidget* owner, int durationMs, QEasingCurve curve, std::function<void()> onStep)
    : QObject(owner), m_owner(owner), m_anim(new QVariantAnimation(this)), m_onStep(std::move(onStep))
{
    m_anim->setDuration(durationMs);
    m_anim->setEasingCurve(curve);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Stored before onStep runs, so that the callback can read value().
        m_value = v.toReal();
        if (m_onStep) {
            m_onStep();
        }
    });
}

// A move can interrupt another. At 0.4 on the way to 1, moveTo(0) slides from 0.4 to 0 over the
// full duration. A jump also calls onStep, once, so the owner repaints in both cases.
void KitTween::moveTo(qreal target, bool animate)
{
    m_target = target;
    m_anim->stop();
    if (!animate || !m_owner->isVisible()) {
        m_value = target;
        if (m_onStep) {
            m_onStep();
        }
        return;
    }
    m_anim->setStartValue(m_value);
    m_anim->setEndValue(target);
    m_anim->start();
}

KitDivider::KitDivider(QWidget* parent) : QWidget(parent)
{
    installKitFactory();
    setFixedHeight(1);
}

void KitDivider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), AppTheme::border());
}

namespace Kit {

// The painter's state is saved and its opacity reset, so the ring stays at full strength even if
// the control was painted faded. The one-pixel inset is half of the pen, which puts the ring's
// outer edge on rect.
void paintFocusRing(QPainter& p, const QRectF& rect, qreal radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(1.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(PaintHelpers::withOpacity(AppTheme::accent(), 0.85), 2.0));
    p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}

void markStatus(QWidget* widget)
{
    installKitFactory();
    widget->setProperty(kStatusProperty, true);
}

namespace {
std::atomic<AnnounceObserver> announceObserver{nullptr};
} // namespace

void setAnnounceObserverForTesting(AnnounceObserver observer)
{
    announceObserver = observer;
}

void announce(QWidget* widget)
{
    // isVisible() is also false when a parent is hidden, so a status on a page that is not shown
    // stays silent.
    if (widget == nullptr || !widget->isVisible()) {
        return;
    }
    // Loaded once, so the pointer that is tested is the one that is called.
    if (const AnnounceObserver observer = announceObserver.load()) {
        observer(widget);
    }
    QAccessibleEvent shown(widget, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent named(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

static FocusForwarder* forwarderOf(const QWidget* page)
{
    for (QObject* child : page->children()) {
        // FocusForwarder has no Q_OBJECT, so qobject_cast cannot find it; dynamic_cast does.
        if (auto* forwarder = dynamic_cast<FocusForwarder*>(child)) {
            return forwarder;
        }
    }
    return nullptr;
}

// A page has one forwarder: a second call replaces its target, and a null target leaves the focus
// on the page.
void forwardFocus(QWidget* page, QWidget* target)
{
    FocusForwarder* forwarder = forwarderOf(page);
    if (forwarder == nullptr) {
        forwarder = new FocusForwarder(page);
    }
    forwarder->setTarget(target);
}

// Follows a chain of forwarding pages down to its last usable target. A hidden, disabled or
// deleted target counts as none, and the focus stays at the page reached so far. Targets must not
// lead back to an earlier page, or the recursion would not end.
void focusPage(QWidget* page, Qt::FocusReason reason)
{
    if (page == nullptr) {
        return;
    }
    const FocusForwarder* forwarder = forwarderOf(page);
    QWidget* target = forwarder != nullptr ? forwarder->usableTarget() : nullptr;
    if (target != nullptr && forwarderOf(target) != nullptr) {
        focusPage(target, reason); // a stage of the entry flow that forwards in turn
        return;
    }
    (target != nullptr ? target : page)->setFocus(reason);
}

} // namespace Kit
